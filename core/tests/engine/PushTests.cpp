// Traffic pushes: what each carries, pacing by cost, the reused snapshot buffer, and the trailing push after a
// burst.
#include "PushReader.h"
#include "TestSupport.h"
#include "engine/Notifier.h"
#include "engine/PushPacer.h"
#include "engine/PushTestEntries.h"
#include "engine/TrafficPushes.h"
#include "store/BodySpill.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/Recorder.h"
#include "store/SnapshotBuffer.h"
#include "store/TrafficStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ostrevo::core;
using ostrevo::test::applyPush;
using ostrevo::test::filterOf;
using ostrevo::test::getRecord;
using ostrevo::test::idsOf;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

EntryPtr entry(std::uint64_t seq, int status = 200) {
    return makeVersion(getRecord(seq, status, "/item/"));
}

// Each step changes the store, then one push is taken. The push is the whole list, the changes named, or
// nothing; a reader applying every push holds exactly the list a read would give.
TEST(TrafficPushes, EachPushCarriesOnlyWhatChangedAndAReaderEndsAtTheList) {
    struct Step {
        const char* what;
        std::function<void(TrafficStore&, TrafficPushes&, std::shared_ptr<const FilterState>&)> change;
        const char* kind; // "whole", "changes" or "none"
        std::vector<std::string> entries;
        std::vector<std::string> removed = {};
        bool cleared = false;
        // The listener reads the whole list (numbered) after the change, before the push is taken.
        bool read = false;
    };
    using F = std::shared_ptr<const FilterState>;
    const std::vector<Step> steps = {
        {"the first push", [](TrafficStore& s, TrafficPushes&, F&) { for (std::uint64_t q = 1; q <= 3; ++q) s.insert(entry(q)); },
         "whole", {"e1", "e2", "e3"}},
        {"nothing changed", [](TrafficStore&, TrafficPushes&, F&) {}, "none", {}},
        {"the same filter set again", [](TrafficStore&, TrafficPushes&, F& f) { f = filterOf("all"); }, "none", {}},
        {"a new exchange", [](TrafficStore& s, TrafficPushes&, F&) { s.insert(entry(4, 0)); }, "changes", {"e4"}},
        {"its response", [](TrafficStore& s, TrafficPushes&, F&) { s.update(entry(4, 404)); }, "changes", {"e4"}},
        {"an app name patched in", [](TrafficStore& s, TrafficPushes&, F&) { s.update(withAppName(*s.find(2), "curl")); },
         "changes", {"e2"}},
        {"two new, one answered twice", [](TrafficStore& s, TrafficPushes&, F&) {
             s.insert(entry(5, 0));
             s.insert(entry(6, 0));
             s.update(entry(5, 200));
             s.update(entry(5, 201));
         }, "changes", {"e5", "e6"}},
        {"an earlier request stored late", [](TrafficStore& s, TrafficPushes&, F&) {
             EntryRecord r;
             r.seq = 7;
             r.host = "late.example.test";
             r.request.method = "POST";
             r.request.url = "http://late.example.test/x";
             r.request.path = "/x";
             r.request.timestamp = 1700000000000 + 1; // sorts before entry 2
             s.insert(makeVersion(r));
         }, "changes", {"e7"}},
        {"a filter for pending exchanges", [](TrafficStore&, TrafficPushes&, F& f) { f = filterOf("incomplete"); },
         "whole", {"e7", "e6"}},
        {"one answered leaves the list", [](TrafficStore& s, TrafficPushes&, F&) { s.update(entry(6, 200)); },
         "changes", {}, {"e6"}},
        {"changes outside the filter", [](TrafficStore& s, TrafficPushes&, F&) { s.insert(entry(8, 0)); s.insert(entry(9)); },
         "changes", {"e8"}, {"e9"}},
        {"cleared but a paused one", [](TrafficStore& s, TrafficPushes&, F& f) { f = filterOf("all"); s.clear({8}); },
         "whole", {"e8"}},
        {"cleared again, one after", [](TrafficStore& s, TrafficPushes&, F&) { s.clear(); s.insert(entry(10, 0)); },
         "changes", {"e10"}, {}, true},
        {"cleared, nothing after", [](TrafficStore& s, TrafficPushes&, F&) { s.clear(); }, "changes", {}, {}, true},
        {"a new listener", [](TrafficStore& s, TrafficPushes& p, F&) { s.insert(entry(11)); p.wholeListNext(); },
         "whole", {"e11"}},
        // A read after a filter change or a new listener holds the whole list: no push repeats it.
        {"a filter change, then a read", [](TrafficStore&, TrafficPushes&, F& f) { f = filterOf("incomplete"); },
         "none", {}, {}, false, true},
        {"a new listener, then a read", [](TrafficStore&, TrafficPushes& p, F&) { p.wholeListNext(); }, "none", {},
         {}, false, true},
        {"a change after the read", [](TrafficStore& s, TrafficPushes&, F&) { s.insert(entry(12, 0)); }, "changes",
         {"e12"}},
        // What changed before the read is in it and comes again in the push after it, where it changes nothing.
        {"changes and a filter change before a read", [](TrafficStore& s, TrafficPushes&, F& f) {
             s.insert(entry(13, 0));
             s.update(entry(12, 200));
             f = filterOf("all");
         }, "changes", {"e12", "e13"}, {}, false, true},
        {"a filter change without a read", [](TrafficStore&, TrafficPushes&, F& f) { f = filterOf("incomplete"); },
         "whole", {"e13"}},
    };
    TrafficStore store(nullptr);
    TrafficPushes pushes;
    auto filter = filterOf("all");
    json held = json::array();
    std::uint64_t heldSeq = 0;
    std::uint64_t lastSeq = 0;
    for (const auto& step : steps) {
        step.change(store, pushes, filter);
        if (step.read) {
            EXPECT_EQ(pushes.readFrom(filter), lastSeq) << step.what;
            held = json::parse(store.buildSnapshot(*filter, 0));
            heldSeq = lastSeq;
        }
        const std::string text = pushes.next(store, filter, true);
        if (std::string(step.kind) == "none") {
            EXPECT_EQ(text, "") << step.what;
            continue;
        }
        const auto push = json::parse(text);
        // A whole list's cost paces the next push; changes cost what the traffic brought and do not.
        EXPECT_EQ(pushes.lastWasWholeList(), std::string(step.kind) == "whole") << step.what;
        EXPECT_EQ(push["seq"], lastSeq + 1) << step.what;
        lastSeq = push["seq"];
        EXPECT_EQ(idsOf(push["entries"]), step.entries) << step.what;
        if (std::string(step.kind) == "whole") {
            EXPECT_FALSE(push.contains("after")) << step.what;
        } else {
            EXPECT_EQ(push["after"], lastSeq - 1) << step.what;
            EXPECT_EQ(push["removed"].get<std::vector<std::string>>(), step.removed) << step.what;
            EXPECT_EQ(push.value("cleared", false), step.cleared) << step.what;
        }
        ASSERT_TRUE(applyPush(held, heldSeq, text)) << step.what;
        EXPECT_EQ(held, json::parse(store.buildSnapshot(*filter, 0))) << step.what;
    }
}

TEST(TrafficPushes, WithoutAListenerNothingIsBuiltAndTheNextListenerGetsTheWholeList) {
    TrafficStore store(nullptr);
    TrafficPushes pushes;
    const auto filter = filterOf("all");
    store.insert(entry(1));
    ASSERT_FALSE(pushes.next(store, filter, true).empty());
    store.insert(entry(2));
    EXPECT_EQ(pushes.next(store, filter, false), "");
    store.insert(entry(3));
    const auto push = json::parse(pushes.next(store, filter, true));
    EXPECT_FALSE(push.contains("after"));
    EXPECT_EQ(idsOf(push["entries"]), (std::vector<std::string>{"e1", "e2", "e3"}));
}

// Changes no one took for longer than the list says are not kept one by one: the next push is the list.
TEST(TrafficPushes, AChangeLogLongerThanTheListGivesWayToTheWholeList) {
    TrafficStore store(nullptr);
    TrafficPushes pushes;
    const auto filter = filterOf("all");
    store.insert(entry(1, 0));
    ASSERT_FALSE(pushes.next(store, filter, true).empty());
    for (int i = 0; i < 70000; ++i)
        store.update(entry(1, 200 + i % 2));
    const auto push = json::parse(pushes.next(store, filter, true));
    EXPECT_FALSE(push.contains("after"));
    EXPECT_EQ(idsOf(push["entries"]), (std::vector<std::string>{"e1"}));
}

// Past the memory budget entries keep their texts in the entry file, most of a push's one after another there.
// The push reads as it would with every text in memory, however its entries lie in the file.
TEST(TrafficPushes, EntriesWhoseTextIsInTheEntryFilePushAsFromMemory) {
    const auto dir = ostrevo::test::makeTempDir("push-texts");
    {
        TrafficStore inMemory(nullptr);
        TrafficStore inFile(nullptr);
        TrafficPushes fromMemory;
        TrafficPushes fromFile;
        BodySpill spill(0, [&] { return dir; });
        const auto filter = filterOf("all");
        inMemory.insert(entry(1));
        inFile.insert(entry(1));
        ASSERT_EQ(fromFile.next(inFile, filter, true), fromMemory.next(inMemory, filter, true));

        struct Stored {
            std::uint64_t seq;
            int status;
            bool textInFile;
        };
        struct Step {
            const char* name;
            std::vector<Stored> stored;
        };
        const Step steps[] = {
            {"one after another in the file", {{2, 200, true}, {3, 0, true}, {4, 200, true}}},
            {"one in memory between them", {{5, 200, true}, {6, 200, false}, {7, 200, true}, {8, 200, true}}},
            {"one answered after newer ones were written",
             {{9, 200, true}, {3, 404, true}, {10, 200, true}, {11, 0, true}}},
            {"a single one", {{12, 200, true}}},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            for (const auto& s : step.stored) {
                const EntryPtr v = entry(s.seq, s.status);
                const bool update = inMemory.find(s.seq) != nullptr;
                EntryPtr placed = s.textInFile ? spill.moveTextOut(*v) : v;
                ASSERT_NE(placed, nullptr);
                update ? void(inMemory.update(v)) : inMemory.insert(v);
                update ? void(inFile.update(std::move(placed))) : inFile.insert(std::move(placed));
            }
            EXPECT_EQ(fromFile.next(inFile, filter, true), fromMemory.next(inMemory, filter, true));
        }
    }
    std::filesystem::remove_all(dir);
}

// Pushes taken while other threads store and answer entries: a reader applying them all, in order, holds
// the store's list once the writers stop and one more push is taken.
TEST(TrafficPushes, PushesTakenDuringConcurrentChangesAddUpToTheList) {
    TrafficStore store(nullptr);
    TrafficPushes pushes;
    const auto filter = filterOf("all");
    json held = json::array();
    std::uint64_t heldSeq = 0;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (std::uint64_t t = 0; t < 3; ++t)
        writers.emplace_back([&store, t] {
            for (std::uint64_t i = 1; i <= 2000; ++i) {
                const auto seq = t * 10000 + i;
                store.insert(entry(seq, 0));
                if (i > 5)
                    store.update(entry(seq - 5, 200));
            }
        });
    std::size_t delivered = 0;
    const auto take = [&] {
        const auto text = pushes.next(store, filter, true);
        if (!text.empty()) {
            ++delivered;
            ASSERT_TRUE(applyPush(held, heldSeq, text)) << "push " << delivered << " does not follow the last";
        }
    };
    std::thread pusher([&] {
        while (!done.load())
            take();
    });
    for (auto& w : writers)
        w.join();
    done = true;
    pusher.join();
    take();
    EXPECT_EQ(held, json::parse(store.buildSnapshot(*filter, 0)));
    EXPECT_EQ(held.size(), 6000u);
}

TEST(PushPacer, IntervalKeepsAPushToATenthOfTheTimeAndNeverBelowTheFloor) {
    struct Case {
        std::chrono::nanoseconds cost;
        std::chrono::nanoseconds interval;
    };
    const Case cases[] = {
        {0ms, 100ms}, {1ms, 100ms}, {10ms, 100ms}, {11ms, 110ms}, {50ms, 500ms}, {400ms, 4s}, {-5ms, 100ms},
    };
    for (const auto& c : cases) {
        PushPacer pacer(100ms, 10);
        EXPECT_EQ(pacer.record(c.cost), c.interval) << c.cost.count();
        EXPECT_EQ(pacer.interval(), c.interval);
    }
    // A cheap push after a costly one brings the interval straight back down.
    PushPacer pacer(100ms, 10);
    pacer.record(300ms);
    EXPECT_EQ(pacer.record(2ms), 100ms);
}

TEST(SnapshotBuffer, PushesReuseOneBlockUntilTheListOutgrowsOrShrinksFarBelowIt) {
    TrafficStore store(nullptr);
    SnapshotBuffer buffer;
    for (std::uint64_t seq = 1; seq <= 200; ++seq)
        store.insert(entry(seq));
    const auto first = store.buildSnapshot(FilterState{}, buffer);
    EXPECT_EQ(std::string(first), store.buildSnapshot(FilterState{}, 0));
    EXPECT_EQ(json::parse(first).size(), 200u);

    // One more entry: same block, same text as a fresh build.
    store.insert(entry(201, 0));
    const auto second = store.buildSnapshot(FilterState{}, buffer);
    EXPECT_EQ(second.data(), first.data());
    EXPECT_EQ(std::string(second), store.buildSnapshot(FilterState{}, 0));
    EXPECT_TRUE(json::parse(second).back()["response"].is_null());

    // Far more than the block holds: a larger one.
    for (std::uint64_t seq = 202; seq <= 2000; ++seq)
        store.insert(entry(seq));
    const auto grown = store.buildSnapshot(FilterState{}, buffer);
    EXPECT_GE(buffer.capacity(), grown.size());
    EXPECT_EQ(json::parse(grown).size(), 2000u);

    // Cleared: the large block is given back.
    const auto large = buffer.capacity();
    store.clear();
    EXPECT_EQ(store.buildSnapshot(FilterState{}, buffer), "[]");
    EXPECT_LT(buffer.capacity(), large);
}

// A push keeps the text of the entries before the first change since the last one and writes the rest:
// whatever changed, the text is the one a fresh build of the list makes.
TEST(SnapshotBuffer, APushRewritingOnlyTheChangedTailMatchesAFreshBuild) {
    struct Step {
        const char* what;
        std::function<void(TrafficStore&)> change;
    };
    const auto pinned = [] {
        auto f = FilterState::parse(
            R"({"show_all":false,"filter_type":"all","pinned_patterns":[{"id":"p","name":"p","domain":"api.example.test","path_prefix":"/item/1","created_at":1}]})");
        return *f;
    }();
    const std::vector<Step> steps = {
        {"first entries", [](TrafficStore& s) { for (std::uint64_t q = 1; q <= 50; ++q) s.insert(entry(q, 0)); }},
        {"nothing changed", [](TrafficStore&) {}},
        {"appended", [](TrafficStore& s) { s.insert(entry(51)); }},
        {"last one answered", [](TrafficStore& s) { s.update(entry(51, 404)); }},
        {"one in the middle answered", [](TrafficStore& s) { s.update(entry(20, 500)); }},
        {"the first answered", [](TrafficStore& s) { s.update(entry(1, 204)); }},
        {"an earlier request arrives late", [](TrafficStore& s) {
             EntryRecord r;
             r.seq = 60;
             r.host = "late.example.test";
             r.request.method = "POST";
             r.request.url = "http://late.example.test/x";
             r.request.path = "/x";
             r.request.timestamp = 1700000000000 + 10; // sorts before entry 11
             s.insert(makeVersion(r));
         }},
        {"app name patched in", [](TrafficStore& s) { s.update(withAppName(*s.find(30), "curl")); }},
        {"an entry stored again", [](TrafficStore& s) { s.insert(entry(40)); }},
        {"cleared but two", [](TrafficStore& s) { s.clear({5, 45}); }},
        {"refilled", [](TrafficStore& s) { for (std::uint64_t q = 70; q <= 3000; ++q) s.insert(entry(q)); }},
        {"cleared", [](TrafficStore& s) { s.clear(); }},
        {"one after the clear", [](TrafficStore& s) { s.insert(entry(3001)); }},
    };
    TrafficStore store(nullptr);
    SnapshotBuffer buffer;
    for (const auto& step : steps) {
        step.change(store);
        EXPECT_TRUE(store.buildSnapshot(FilterState{}, buffer) == store.buildSnapshot(FilterState{}, 0))
            << step.what;
        // A narrower filter in between writes its own text; the next full-list push starts afresh.
        if (std::string(step.what) == "one in the middle answered")
            EXPECT_TRUE(store.buildSnapshot(pinned, buffer) == store.buildSnapshot(pinned, 0));
    }

    // Two buffers on one store: each build of either is whole and current.
    SnapshotBuffer other;
    for (std::uint64_t q = 4000; q < 4010; ++q) {
        store.insert(entry(q, 0));
        EXPECT_TRUE(store.buildSnapshot(FilterState{}, buffer) == store.buildSnapshot(FilterState{}, 0)) << q;
        store.update(entry(q));
        EXPECT_TRUE(store.buildSnapshot(FilterState{}, other) == store.buildSnapshot(FilterState{}, 0)) << q;
    }
}

// Pushes built while other threads store and answer entries: once they stop, the next push is the list.
TEST(SnapshotBuffer, TailPushesDuringConcurrentChangesEndAtTheList) {
    TrafficStore store(nullptr);
    SnapshotBuffer buffer;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (std::uint64_t t = 0; t < 3; ++t)
        writers.emplace_back([&store, t] {
            for (std::uint64_t i = 1; i <= 3000; ++i) {
                const auto seq = t * 10000 + i;
                store.insert(entry(seq, 0));
                if (i > 5)
                    store.update(entry(seq - 5, 200)); // answered a little later, as exchanges are
            }
        });
    std::thread pusher([&] {
        while (!done.load()) {
            const auto text = store.buildSnapshot(FilterState{}, buffer);
            ASSERT_FALSE(text.empty());
            ASSERT_EQ(text.front(), '[');
            ASSERT_EQ(text.back(), ']');
        }
    });
    for (auto& w : writers)
        w.join();
    done = true;
    pusher.join();
    const std::string last(store.buildSnapshot(FilterState{}, buffer));
    EXPECT_EQ(last, store.buildSnapshot(FilterState{}, 0));
    EXPECT_EQ(json::parse(last).size(), 9000u);
}

TEST(SnapshotBuffer, AtRestALargeBlockIsGivenBackAndTheNextPushBuildsTheSameText) {
    TrafficStore store(nullptr);
    for (std::uint64_t seq = 1; seq <= 2000; ++seq)
        store.insert(entry(seq));
    SnapshotBuffer buffer;
    const std::string before(store.buildSnapshot(FilterState{}, buffer));
    const auto held = buffer.capacity();
    ASSERT_GT(held, before.size());

    buffer.release(held); // no larger than what may be kept: stays
    EXPECT_EQ(buffer.capacity(), held);
    buffer.release(held - 1);
    EXPECT_EQ(buffer.capacity(), 0u);

    store.insert(entry(2001, 0));
    const auto after = store.buildSnapshot(FilterState{}, buffer);
    EXPECT_EQ(std::string(after), store.buildSnapshot(FilterState{}, 0));
    EXPECT_EQ(json::parse(after).size(), 2001u);
}

// The push buffer is given back only once a push found no change pending: never between the pushes of a
// list that is still changing.
TEST(Notifier, ComesToRestOnlyAfterAPushThatNoChangeFollowed) {
    std::mutex eventsMutex;
    std::vector<std::string> events;
    const auto note = [&](std::string what) {
        std::lock_guard lock(eventsMutex);
        events.push_back(std::move(what));
    };
    std::atomic<Notifier*> self{nullptr};
    std::atomic<int> pushes{0};
    Notifier notifier(
        [&] {
            note("push");
            // The first push sees a change land while it is built: another push must follow it.
            if (pushes.fetch_add(1) == 0)
                self.load()->markTrafficDirty();
            return true;
        },
        1ms, [&] { note("rest"); });
    self = &notifier;
    notifier.markTrafficDirty();

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        {
            std::lock_guard lock(eventsMutex);
            if (!events.empty() && events.back() == "rest")
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the notifier never came to rest";
        std::this_thread::sleep_for(2ms);
    }
    notifier.drain();
    std::lock_guard lock(eventsMutex);
    EXPECT_EQ(events, (std::vector<std::string>{"push", "push", "rest"}));
}

TEST(Notifier, TheLastPushAfterABurstFromManyThreadsSeesTheFinalList) {
    std::mutex seenMutex;
    std::vector<std::size_t> seen;
    std::atomic<Notifier*> notifierPtr{nullptr};
    // The store outlives the notifier, whose thread reads it.
    TrafficStore store([&] {
        if (auto* n = notifierPtr.load())
            n->markTrafficDirty();
    });
    Notifier notifier(
        [&] {
            const auto size = json::parse(store.buildSnapshot(FilterState{}, 0)).size();
            std::lock_guard lock(seenMutex);
            seen.push_back(size);
            return true;
        },
        1ms);
    notifierPtr = &notifier;

    std::vector<std::thread> writers;
    for (std::uint64_t t = 0; t < 4; ++t)
        writers.emplace_back([&store, t] {
            for (std::uint64_t i = 0; i < 500; ++i) {
                const auto seq = t * 1000 + i + 1;
                store.insert(entry(seq, 0));
                store.update(entry(seq, 200));
            }
        });
    for (auto& w : writers)
        w.join();

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        {
            std::lock_guard lock(seenMutex);
            if (!seen.empty() && seen.back() == 2000u)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no push showed the final list";
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

namespace {

// Where handOn's push is made and in which order it comes with what else the notifier delivers.
struct HandOnCase {
    const char* name;
    bool pushHere;
    bool taskUnderWay; // a notification is being delivered when the change is handed on
    bool worthHolding; // the push would show only exchanges under way
    bool madeHere;
    std::vector<std::string> delivered;
};

TEST(Notifier, AChangeHandedOnIsPushedOnTheCallingThreadOnlyWhenNothingElseComesFirst) {
    const HandOnCase cases[] = {
        {"due and nothing waiting", true, false, false, true, {"push"}},
        {"left to the notifier", false, false, false, false, {"push"}},
        {"a notification under way", true, true, false, false, {"task", "push"}},
        {"held for exchanges under way", true, false, true, false, {"push"}},
    };
    for (const HandOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::string> delivered;
        std::vector<std::thread::id> pushedOn;
        std::atomic<bool> hold{c.worthHolding};
        Notifier notifier(
            [&] {
                std::lock_guard lock(mutex);
                delivered.push_back("push");
                pushedOn.push_back(std::this_thread::get_id());
                return false;
            },
            1ms, {}, Notifier::Hold{[&] { return hold.exchange(false); }, 1ms});
        std::promise<void> taskStarted;
        std::promise<void> release;
        if (c.taskUnderWay) {
            notifier.post([&] {
                taskStarted.set_value();
                release.get_future().wait();
                std::lock_guard lock(mutex);
                delivered.push_back("task");
            });
            taskStarted.get_future().wait();
        }
        notifier.markTrafficDirty(false);
        notifier.handOn(c.pushHere);
        if (c.taskUnderWay)
            release.set_value();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (!pushedOn.empty())
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the change was never pushed";
            std::this_thread::sleep_for(1ms);
        }
        notifier.drain();
        std::lock_guard lock(mutex);
        EXPECT_EQ(delivered, c.delivered);
        ASSERT_EQ(pushedOn.size(), 1u);
        EXPECT_EQ(pushedOn.front() == std::this_thread::get_id(), c.madeHere);
    }
}

} // namespace

namespace {

// Changes handed on wherever the notifier's thread is: at rest, waiting out the interval after a push (where
// further hand-ons need not wake it), and at rest again after that push. Each step's last change is pushed.
TEST(Notifier, EveryChangeHandedOnReachesAPushWhereverTheNotifierWaits) {
    struct Step {
        const char* when;
        std::vector<std::pair<int, bool>> changes; // value, pushHere
    };
    const Step steps[] = {
        {"at rest", {{1, false}}},
        {"just after a push, so within the interval", {{2, false}, {3, true}, {4, false}, {5, true}}},
        {"at rest again after the push the interval held back", {{6, true}}},
        {"within the interval once more, offered to the calling thread", {{7, true}, {8, true}}},
    };
    std::atomic<int> value{0};
    std::mutex mutex;
    std::condition_variable pushed;
    std::vector<int> seen;
    Notifier notifier(
        [&] {
            std::lock_guard lock(mutex);
            seen.push_back(value.load());
            pushed.notify_all();
            return false;
        },
        50ms);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        for (const auto& [v, pushHere] : step.changes) {
            value.store(v);
            notifier.markTrafficDirty(false);
            notifier.handOn(pushHere);
        }
        const int last = step.changes.back().first;
        std::unique_lock lock(mutex);
        ASSERT_TRUE(pushed.wait_for(lock, 30s, [&] { return !seen.empty() && seen.back() == last; }))
            << "the last change was never pushed";
    }
    notifier.drain();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

} // namespace

// Traffic pushes: pacing by cost, the reused snapshot buffer, and the trailing push after a burst.
#include "engine/Notifier.h"
#include "engine/PushPacer.h"
#include "store/Entry.h"
#include "store/Filter.h"
#include "store/SnapshotBuffer.h"
#include "store/TrafficStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ostrevo::core;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

EntryPtr entry(std::uint64_t seq, int status = 200) {
    EntryRecord r;
    r.seq = seq;
    r.host = "api.example.test";
    r.request.method = "GET";
    r.request.path = "/item/" + std::to_string(seq);
    r.request.url = "http://api.example.test" + r.request.path;
    r.request.timestamp = 1700000000000 + seq;
    if (status) {
        r.response = RecordedResponse{};
        r.response->statusCode = status;
        r.response->timestamp = r.request.timestamp + 1;
    }
    return makeVersion(std::move(r));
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

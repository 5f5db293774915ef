// The traffic feed fed by numbered pushes from the core: whole lists, then only what changed, applied in
// order; a push missed on the way is made good by reading the whole list once.
#include "CoreEntryJson.h"
#include "FakeCore.h"
#include "HeldTrafficRead.h"
#include "ManualScheduler.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "TestSupport.h"
#include "Traffic/TrafficListChanges.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json entry(const std::string& id, uint64_t timestamp, std::optional<int> status = 200) {
    return coreEntryJson(id, timestamp, status);
}

std::string list(std::initializer_list<json> entries) { return json(entries).dump(); }

// The list as shown: each row's id and status ("-" while pending), in order.
QStringList shown(ProxyManager& manager) {
    QStringList rows;
    for (const TrafficRow& e : manager.trafficStore().entries()) {
        rows << e.id + ":" + (e.response ? QString::number(e.response->statusCode) : QStringLiteral("-"));
    }
    return rows;
}

void settle(ProxyManager& manager) {
    for (int i = 0; i < 3; ++i) {
        manager.feed().waitForQueue();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

size_t reads() { return FakeCore::instance().callCount("ostrevo_get_filtered_traffic"); }

} // namespace

TEST(TrafficFeedPushes, ChangesAddReplaceRemoveAndClearWithoutReadingTheList) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    struct Step {
        const char* what;
        std::function<bool()> push;
        QStringList expected;
    };
    const std::vector<Step> steps = {
        {"the whole list", [&] { return core.pushWholeList(list({entry("e1", 10), entry("e2", 20, std::nullopt)})); },
         {"e1:200", "e2:-"}},
        {"a new exchange", [&] { return core.pushChanges(list({entry("e3", 30, std::nullopt)})); },
         {"e1:200", "e2:-", "e3:-"}},
        {"a response", [&] { return core.pushChanges(list({entry("e2", 20, 404)})); }, {"e1:200", "e2:404", "e3:-"}},
        {"an earlier request stored late", [&] { return core.pushChanges(list({entry("e4", 15)})); },
         {"e1:200", "e4:200", "e2:404", "e3:-"}},
        {"one removed, one answered", [&] { return core.pushChanges(list({entry("e3", 30, 500)}), {"e1"}); },
         {"e4:200", "e2:404", "e3:500"}},
        // Of equal times, the exchange held first stays first.
        {"several stored late, out of order",
         [&] { return core.pushChanges(list({entry("e6", 40), entry("e7", 12), entry("e8", 20)})); },
         {"e7:200", "e4:200", "e2:404", "e8:200", "e3:500", "e6:200"}},
        {"cleared, one after", [&] { return core.pushChanges(list({entry("e5", 50, std::nullopt)}), {}, true); },
         {"e5:-"}},
        {"cleared", [&] { return core.pushChanges("[]", {}, true); }, {}},
        // A whole list that repeats the list held is taken as it is; one that differs in a single version, or
        // in an id, shows the difference.
        {"a whole list", [&] { return core.pushWholeList(list({entry("e1", 10), entry("e2", 20, std::nullopt)})); },
         {"e1:200", "e2:-"}},
        {"the same whole list again",
         [&] { return core.pushWholeList(list({entry("e1", 10), entry("e2", 20, std::nullopt)})); },
         {"e1:200", "e2:-"}},
        {"a whole list with one answered",
         [&] { return core.pushWholeList(list({entry("e1", 10), entry("e2", 20, 404)})); }, {"e1:200", "e2:404"}},
        {"a whole list with another id first",
         [&] { return core.pushWholeList(list({entry("e9", 10), entry("e2", 20, 404)})); }, {"e9:200", "e2:404"}},
        {"a whole list one longer",
         [&] { return core.pushWholeList(list({entry("e9", 10), entry("e2", 20, 404), entry("e3", 30)})); },
         {"e9:200", "e2:404", "e3:200"}},
    };
    settle(manager);
    const size_t readsBefore = reads();
    for (const Step& step : steps) {
        ASSERT_TRUE(step.push()) << step.what;
        settle(manager);
        EXPECT_EQ(shown(manager), step.expected) << step.what;
    }
    EXPECT_EQ(reads(), readsBefore) << "changes that follow each other need no read of the whole list";
}

// A push lost on the way, or one that cannot be read, is seen at the next: its "after" is not the last
// push applied. The whole list is read once, and the pushes after it apply as usual.
TEST(TrafficFeedPushes, AMissedPushIsMadeGoodByTheNextOne) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    struct Case {
        const char* what;
        std::function<void()> miss;
    };
    const Case cases[] = {
        {"lost on the way", [&] {
             core.loseNextPush();
             ASSERT_TRUE(core.pushChanges(list({entry("e2", 20)})));
         }},
        {"unreadable", [&] {
             core.loseNextPush();
             ASSERT_TRUE(core.pushChanges(list({entry("e2", 20)})));
             json bad = entry("e2", 20);
             bad["response"]["status_code"] = 70000;
             const uint64_t seq = core.lastPushNumber();
             ASSERT_TRUE(core.fireTraffic(json{{"seq", seq}, {"after", seq - 1}, {"removed", json::array()},
                                               {"entries", json::array({bad})}}.dump()));
         }},
    };
    for (const Case& c : cases) {
        manager.clearTraffic();
        ASSERT_TRUE(core.pushWholeList(list({entry("e1", 10)}))) << c.what;
        settle(manager);
        ASSERT_EQ(shown(manager), QStringList({"e1:200"})) << c.what;
        const size_t readsBefore = reads();

        c.miss();
        settle(manager);
        EXPECT_EQ(shown(manager), QStringList({"e1:200"})) << c.what;
        ASSERT_TRUE(core.pushChanges(list({entry("e3", 30, std::nullopt)})));
        settle(manager);
        EXPECT_EQ(shown(manager), QStringList({"e1:200", "e2:200", "e3:-"})) << c.what;
        EXPECT_EQ(reads(), readsBefore + 1) << c.what;

        ASSERT_TRUE(core.pushChanges(list({entry("e3", 30, 201)})));
        settle(manager);
        EXPECT_EQ(shown(manager), QStringList({"e1:200", "e2:200", "e3:201"})) << c.what;
        EXPECT_EQ(reads(), readsBefore + 1) << c.what;
    }
}

// While the queue is busy, pushes of changes wait in order: none of them is dropped for a newer one, and no
// read of the whole list is needed afterwards.
TEST(TrafficFeedPushes, ChangesPushedWhileTheQueueIsBusyAreAllApplied) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    ASSERT_TRUE(core.pushWholeList("[]"));
    settle(manager);

    HeldTrafficRead held;
    manager.fetchFilteredTraffic();
    ASSERT_TRUE(held.waitUntilHeld());
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(core.pushChanges(list({entry("e" + std::to_string(i), static_cast<uint64_t>(i))})));
    }
    const size_t readsBefore = reads();
    held.release();
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 30; }));
    settle(manager);
    EXPECT_EQ(manager.trafficStore().entries().size(), 30);
    EXPECT_EQ(reads(), readsBefore);
}

// A push of changes as small as one exchange's row is applied on the thread the core pushed it from, when
// nothing else is being applied (waking another thread would cost more than the row); a whole list, or
// changes of many rows, is read on the feed's own thread, never on the core's nor the main thread. Either
// way the rows show in order.
TEST(TrafficFeedPushes, ASmallPushIsAppliedWhereItArrivesAndALargeOneOnTheFeedsThread) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    std::mutex mutex;
    std::vector<std::thread::id> appliedOn;
    manager.feed().setAfterPush([&] {
        std::lock_guard lock(mutex);
        appliedOn.push_back(std::this_thread::get_id());
    });
    const auto takeApplied = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(appliedOn, {});
    };
    // The fake pushes each from a thread of its own; a whole list shows which thread is the feed's.
    ASSERT_TRUE(core.pushWholeList(list({entry("w0", 1)})));
    settle(manager);
    const std::vector<std::thread::id> first = takeApplied();
    ASSERT_EQ(first.size(), 1u);
    const std::thread::id feedsThread = first.front();
    EXPECT_NE(feedsThread, std::this_thread::get_id());

    std::vector<json> many;
    for (int i = 0; i < 60; ++i) {
        json row = entry("m" + std::to_string(i), uint64_t(1000 + i));
        row["request"]["url"] = "http://origin.test/" + std::string(400, 'x') + std::to_string(i);
        many.push_back(row);
    }
    struct Case {
        const char* what;
        std::function<bool()> push;
        bool onFeedsThread;
        QStringList shownLast;
    };
    const Case cases[] = {
        {"one new exchange", [&] { return core.pushChanges(list({entry("a1", 10, std::nullopt)})); }, false,
         {"a1:-"}},
        {"its response", [&] { return core.pushChanges(list({entry("a1", 10, 204)})); }, false, {"a1:204"}},
        {"changes of many rows", [&] { return core.pushChanges(json(many).dump()); }, true, {"m59:200"}},
        {"a whole list", [&] { return core.pushWholeList(list({entry("w1", 5), entry("w2", 6)})); }, true,
         {"w1:200", "w2:200"}},
        {"one more exchange after it", [&] { return core.pushChanges(list({entry("a2", 20)})); }, false,
         {"w1:200", "w2:200", "a2:200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.push());
        settle(manager);
        const QStringList rows = shown(manager);
        ASSERT_GE(rows.size(), c.shownLast.size());
        EXPECT_EQ(rows.mid(rows.size() - c.shownLast.size()), c.shownLast);
        const std::vector<std::thread::id> applied = takeApplied();
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied.front() == feedsThread, c.onFeedsThread);
        EXPECT_NE(applied.front(), std::this_thread::get_id());
    }
}

// A whole list that arrives while changes wait makes them moot: it holds them all.
TEST(TrafficFeedPushes, AWholeListTakesThePlaceOfTheChangesBeforeIt) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    ASSERT_TRUE(core.pushWholeList(list({entry("e1", 10)})));
    settle(manager);

    HeldTrafficRead held(list({entry("e1", 10)}));
    manager.fetchFilteredTraffic();
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(core.pushChanges(list({entry("e2", 20)})));
    ASSERT_TRUE(core.pushWholeList(list({entry("e3", 30)})));
    ASSERT_TRUE(core.pushChanges(list({entry("e4", 40)})));
    const size_t readsBefore = reads();
    held.release();
    ASSERT_TRUE(waitUntil([&] { return shown(manager) == QStringList({"e3:200", "e4:200"}); }));
    EXPECT_EQ(reads(), readsBefore);
}

// A read of the whole list (as a filter change makes it) holds every push made before it: one delivered late,
// whole list or changes, built with the filter before, is dropped, and those made while it is read follow it
// without another read.
TEST(TrafficFeedPushes, AReadOfTheWholeListHoldsThePushesMadeBeforeItAndIsFollowedByTheOnesAfter) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    std::string late; // made before the read, delivered while it is under way
    struct Case {
        const char* what;
        std::function<void()> beforeRead;
        std::function<void()> duringRead;
        QStringList expected;
    };
    const auto lose = [&](const std::function<bool()>& push, const std::function<json(uint64_t)>& text) {
        core.loseNextPush();
        ASSERT_TRUE(push());
        late = text(core.lastPushNumber()).dump();
    };
    const Case cases[] = {
        {"a whole list made before it",
         [&] {
             lose([&] { return core.pushWholeList(list({entry("e1", 10)})); },
                  [](uint64_t seq) { return json{{"seq", seq}, {"entries", json::array({entry("e1", 10)})}}; });
         },
         [&] { ASSERT_TRUE(core.fireTraffic(late)); }, {"e1:200", "e2:200"}},
        {"changes made before it",
         [&] {
             lose([&] { return core.pushChanges(list({entry("e5", 50, std::nullopt)})); },
                  [](uint64_t seq) {
                      return json{{"seq", seq}, {"after", seq - 1}, {"removed", json::array()},
                                  {"entries", json::array({entry("e5", 50, std::nullopt)})}};
                  });
         },
         [&] { ASSERT_TRUE(core.fireTraffic(late)); }, {"e1:200", "e2:200"}},
        {"changes made while it is read", [] {},
         [&] { ASSERT_TRUE(core.pushChanges(list({entry("e3", 30)}))); }, {"e1:200", "e2:200", "e3:200"}},
    };
    for (const Case& c : cases) {
        manager.clearTraffic();
        ASSERT_TRUE(core.pushWholeList(list({entry("e1", 10, std::nullopt)}))) << c.what;
        settle(manager);
        ASSERT_EQ(shown(manager), QStringList({"e1:-"})) << c.what;
        c.beforeRead();
        const size_t readsBefore = reads();
        {
            HeldTrafficRead held(list({entry("e1", 10), entry("e2", 20)}));
            manager.fetchFilteredTraffic();
            ASSERT_TRUE(held.waitUntilHeld()) << c.what;
            c.duringRead();
            held.release();
            settle(manager);
        }
        EXPECT_EQ(shown(manager), c.expected) << c.what;
        EXPECT_EQ(reads(), readsBefore + 1) << c.what;

        ASSERT_TRUE(core.pushChanges(list({entry("e4", 40)}))) << c.what;
        settle(manager);
        EXPECT_EQ(shown(manager), c.expected + QStringList({"e4:200"})) << c.what;
        EXPECT_EQ(reads(), readsBefore + 1) << c.what;
    }
}

// The periodic check asks the core for the number of its last push: a list that holds it needs no read, however
// long it has been quiet; a push missed, or one that could not be read, costs one read of the whole list.
TEST(TrafficFeedPushes, TheTickReadsTheWholeListOnlyWhenAPushWasMissed) {
    auto& core = FakeCore::instance();
    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(scheduler);
    manager.startProxy();
    scheduler.advance(1000); // the start is confirmed a second later on the same clock
    ASSERT_TRUE(waitUntil([&] { return manager.isRunning() && !manager.isStarting(); }));
    ASSERT_TRUE(core.pushWholeList(list({entry("e1", 10)})));
    settle(manager);
    const auto tick = [&] {
        scheduler.advance(30000);
        settle(manager);
    };
    const auto missAndDamage = [&](const std::string& id, uint64_t timestamp) {
        core.loseNextPush();
        ASSERT_TRUE(core.pushChanges(list({entry(id, timestamp)})));
        json bad = entry(id, timestamp);
        bad["response"]["status_code"] = 70000;
        const uint64_t seq = core.lastPushNumber();
        ASSERT_TRUE(core.fireTraffic(json{{"seq", seq}, {"after", seq - 1}, {"removed", json::array()},
                                          {"entries", json::array({bad})}}.dump()));
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        QStringList expected;
        size_t reads;
    };
    const Case cases[] = {
        {"nothing happened", [] {}, {"e1:200"}, 0},
        {"changes applied", [&] { ASSERT_TRUE(core.pushChanges(list({entry("e2", 20)}))); }, {"e1:200", "e2:200"},
         0},
        {"a push lost on the way",
         [&] {
             core.loseNextPush();
             ASSERT_TRUE(core.pushChanges(list({entry("e3", 30)})));
         },
         {"e1:200", "e2:200", "e3:200"}, 1},
        {"a push that could not be read", [&] { missAndDamage("e4", 40); },
         {"e1:200", "e2:200", "e3:200", "e4:200"}, 1},
        {"a whole list lost on the way",
         [&] {
             core.loseNextPush();
             ASSERT_TRUE(core.pushWholeList(list({entry("e5", 50)})));
         },
         {"e5:200"}, 1},
    };
    tick();
    for (const Case& c : cases) {
        const size_t before = reads();
        c.act();
        settle(manager);
        tick();
        EXPECT_EQ(shown(manager), c.expected) << c.what;
        EXPECT_EQ(reads(), before + c.reads) << c.what;
        tick();
        tick();
        EXPECT_EQ(reads(), before + c.reads) << c.what << ": the ticks after read nothing";
    }
}

namespace {

// What the traffic feed logs from any thread, by the text of the message.
QStringList& feedLog() {
    static QStringList logged;
    return logged;
}
std::mutex& feedLogMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

// Quitting never waits for a read of the whole list: the feed goes while the core still holds the read, and
// what the read brings later is dropped unread. Reading it would run after the feed, at quit after the
// process itself, has gone (the reader's own statics torn down: an abort on the way out), which an answer
// that cannot be read shows in the log.
TEST(TrafficFeedPushes, GoingAwayDuringAWholeReadDoesNotWaitForIt) {
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"a list", list({entry("e1", 10), entry("e2", 20)})},
        {"an answer that cannot be read", "not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& core = FakeCore::instance();
        auto manager = std::make_unique<ProxyManager>(Platform::Scheduler::standard());
        manager->initialise(Platform::Scheduler::standard());
        ASSERT_TRUE(core.pushWholeList(list({entry("e1", 10)})));
        settle(*manager);

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> reading{false};
        std::atomic<bool> readEnded{false};
        core.setHandler("ostrevo_get_filtered_traffic", [&, released](const FakeCore::Args&) {
            reading = true;
            // Bounded only so that a quit that waits fails here instead of hanging the run.
            released.wait_for(std::chrono::seconds(20));
            readEnded = true;
            return std::optional<std::string>(c.answer);
        });
        bool answered = false;
        // Held by the read's block until it has ended.
        auto inFlight = std::make_shared<int>(0);
        const std::weak_ptr<int> blockHolds = inFlight;
        manager->fetchFilteredTraffic(
            [&answered, inFlight = std::move(inFlight)](const TrafficEntryList&) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
        const size_t freedBefore = core.callCount("ostrevo_free_buffer");

        feedLog().clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (message.startsWith(QLatin1String("[ProxyManager]"))) {
                    std::lock_guard lock(feedLogMutex());
                    feedLog() << message;
                }
            });
        manager.reset();
        EXPECT_FALSE(readEnded.load()) << "going away waited for the read";

        release.set_value();
        ASSERT_TRUE(waitUntil([&] { return core.callCount("ostrevo_free_buffer") > freedBefore; }));
        ASSERT_TRUE(waitUntil([&] { return blockHolds.expired(); }));
        qInstallMessageHandler(previous);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(answered) << "a read abandoned at quit answers no one";
        EXPECT_EQ(core.outstandingAllocations(), 0u);
        std::lock_guard lock(feedLogMutex());
        EXPECT_EQ(feedLog(), QStringList()) << "the answer was read after the feed had gone";
    }
}

// A push of one row tells the views on the main thread what it changed, so none of them reads the copied
// chunk: what they are told is what reading both lists afresh finds, and the rows said to stand unchanged
// at the front are never more than do.
TEST(TrafficFeedPushes, AOneRowPushTellsTheViewsWhatReadingTheListsFinds) {
    auto& core = FakeCore::instance();
    ProxyManager manager{Platform::Scheduler::standard()};
    manager.initialise(Platform::Scheduler::standard());
    constexpr int rows = 600; // three chunks and more
    std::vector<json> whole;
    for (int i = 0; i < rows; ++i) {
        whole.push_back(entry("e" + std::to_string(i), uint64_t(10 * (i + 1)), i % 50 == 0 ? std::nullopt
                                                                                          : std::optional<int>(200)));
    }
    ASSERT_TRUE(core.pushWholeList(json(whole).dump()));
    settle(manager);
    struct Step {
        const char* what;
        json row;
    };
    const Step steps[] = {
        {"a new exchange", entry("n1", 10 * rows + 10, std::nullopt)},
        {"the new exchange answered", entry("n1", 10 * rows + 10, 201)},
        {"an older one answered", entry("e550", 5510, 404)},
        {"one answered in the first chunk", entry("e50", 510, 502)},
        {"one stored late, among the others", entry("late", 3005)},
        {"one whose request time moved", entry("e300", 6, 200)},
        {"the same version again", entry("e300", 6, 200)},
        {"another new exchange", entry("n2", 10 * rows + 20)},
    };
    const auto named = [](const std::vector<TrafficRow>& rows) {
        QStringList out;
        for (const TrafficRow& row : rows) {
            out << row.id + ":" + (row.response ? QString::number(row.response->statusCode) : QStringLiteral("-"));
        }
        return out;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const TrafficEntryList before = manager.trafficStore().entries();
        ASSERT_TRUE(core.pushChanges(json::array({step.row}).dump()));
        settle(manager);
        const TrafficEntryList after = manager.trafficStore().entries();
        const TrafficListChanges told = changedTrafficRows(before, after);
        const qsizetype toldSame = sameLeadingTrafficRows(before, after);
        // Read afresh on a thread that was told nothing.
        const TrafficListChanges read =
            std::async(std::launch::async, [&] { return changedTrafficRows(before, after); }).get();
        EXPECT_EQ(named(told.removed), named(read.removed));
        EXPECT_EQ(named(told.added), named(read.added));
        qsizetype inPlace = 0;
        while (inPlace < std::min(before.size(), after.size()) && before[inPlace].identical(after[inPlace])) {
            ++inPlace;
        }
        EXPECT_LE(toldSame, inPlace);
    }
}

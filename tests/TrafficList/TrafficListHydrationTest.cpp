#include "TrafficListTestSupport.h"

#include "Platform/NotificationCenter.h"

#include <QElapsedTimer>

#include <mutex>
#include <set>

namespace {

class TrafficListHydrationTest : public TrafficListFixture {
protected:
    static QStringList entryReads() {
        QStringList ids;
        for (const auto& call : FakeCore::instance().callsTo("ostrevo_get_entry")) {
            ids << QString::fromStdString(call.args.at(0).value_or(""));
        }
        return ids;
    }

    // The core answers with a response for the ids in `complete`, and with the still pending copy otherwise.
    void answerEntryReads(std::set<QString> complete) {
        completed_ = std::move(complete);
        FakeCore::instance().setHandler("ostrevo_get_entry", [this](const FakeCore::Args& args) {
            const QString id = QString::fromStdString(args.at(0).value());
            std::lock_guard lock(mutex_);
            TrafficEntry entry = makeEntry(id, 1, std::nullopt);
            if (completed_.count(id)) {
                entry = withResponse(entry, 200);
            }
            return std::optional<std::string>(entry.toJson().dump());
        });
    }

    static QList<TrafficEntry> pendingEntries(int count) {
        QList<TrafficEntry> entries;
        for (int i = 0; i < count; ++i) {
            entries << makeEntry(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')), 100 + i,
                                 std::nullopt);
        }
        return entries;
    }

    static QStringList ids(std::initializer_list<int> numbers) {
        QStringList out;
        for (int n : numbers) {
            out << QStringLiteral("e%1").arg(n, 2, 10, QLatin1Char('0'));
        }
        return out;
    }

    std::mutex mutex_;
    std::set<QString> completed_;
};

BreakpointState paused(const QString& id, const QString& entryId) {
    BreakpointState state;
    state.id = id;
    state.entryId = entryId;
    return state;
}

void postPause(const BreakpointState& state) {
    Platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("BreakpointCreated"), QVariant::fromValue(state),
        {{QStringLiteral("breakpointId"), state.id}, {QStringLiteral("entryId"), state.entryId}});
}

} // namespace

TEST_F(TrafficListHydrationTest, PassesReadTwelveAtATimeSkipConnectAndStopWhenNothingCompletes) {
    answerEntryReads({QStringLiteral("e03")});
    QList<TrafficEntry> entries;
    quint64 timestamp = 1; // the store keeps entries in request-time order
    for (const char* method : {"CONNECT", " connect\n", "Connect"}) {
        EntryFields fields;
        fields.timestamp = timestamp++;
        fields.id = QStringLiteral("tunnel-") + QString::fromLatin1(method).trimmed();
        fields.method = QString::fromLatin1(method);
        fields.status = std::nullopt;
        entries << makeEntry(fields);
    }
    entries << pendingEntries(20);
    setStoreEntries(entries);
    TrafficListViewModel& vm = makeModel();

    // Pass 1 reads e00..e11 and completes e03; pass 2 takes the first twelve still pending and completes
    // none.
    ASSERT_TRUE(waitUntil([&] { return entryReads().size() >= 24; }));
    const QStringList pass1 = ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const QStringList pass2 = ids({0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(entryReads(), pass1 + pass2);
    const auto stored = ProxyManager::shared().storedEntry(QStringLiteral("e03"));
    ASSERT_TRUE(stored && stored->response);
    EXPECT_EQ(vm.rowViewModels().value(QStringLiteral("e03"))->displayStatusCode(), QStringLiteral("200"));

    // Only a change of the store starts the next cycle; here e00 completed by other means.
    QList<TrafficEntry> next = ProxyManager::shared().trafficStore().entries();
    ASSERT_EQ(next[3].id, QStringLiteral("e00"));
    next[3] = withResponse(next[3]);
    setStoreEntries(next);
    ASSERT_TRUE(waitUntil([&] { return entryReads().size() >= 36; }));
    EXPECT_EQ(entryReads().mid(24), ids({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    for (const QString& id : entryReads()) {
        EXPECT_FALSE(id.startsWith(QStringLiteral("tunnel"))) << id.toStdString();
    }
}

TEST_F(TrafficListHydrationTest, CallsWithinTheDelayScheduleOnePassOverTheLastList) {
    answerEntryReads({});
    TrafficListViewModel& vm = makeModel();
    vm.hydrateIncompleteRows(pendingEntries(3));
    vm.hydrateIncompleteRows(pendingEntries(20).mid(5, 2));
    ASSERT_TRUE(waitUntil([&] { return entryReads().size() >= 2; }));
    settle();
    EXPECT_EQ(entryReads(), ids({5, 6}));
}

TEST_F(TrafficListHydrationTest, ReadCopyReplacesTheStoredOneWithoutKeepingTheRequestBody) {
    answerEntryReads({QStringLiteral("e00")});
    TrafficEntry stored = makeEntry(QStringLiteral("e00"), 1, std::nullopt);
    stored.request.body = "stored body";
    TrafficListViewModel& vm = makeModel();
    ProxyManager::shared().trafficStore().setEntries({stored});
    ASSERT_TRUE(waitUntil(
        [&] { return ProxyManager::shared().trafficStore().entries().first().response.has_value(); }));
    EXPECT_TRUE(ProxyManager::shared().trafficStore().entries().first().request.body.isEmpty());
    EXPECT_EQ(vm.displayedRowViewModels().first()->displayStatusCode(), QStringLiteral("200"));
}

TEST_F(TrafficListHydrationTest, PausedExchangesOpenOneAtATimeInOrderWithAHandOffPause) {
    setStoreEntries({makeEntry("x1", 1), makeEntry("x2", 2), makeEntry("x3", 3)});
    TrafficListViewModel& vm = makeModel();

    postPause(paused("b1", "x1"));
    ASSERT_TRUE(vm.activeBreakpointToShow());
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x1"));

    postPause(paused("b2", "x2"));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    ASSERT_EQ(vm.breakpointShowQueue().size(), 1);
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x2"));

    QElapsedTimer handOff;
    handOff.start();
    vm.dismissActiveBreakpoint();
    EXPECT_FALSE(vm.activeBreakpointToShow());
    EXPECT_TRUE(vm.isBreakpointSheetTransitioning());
    postPause(paused("b3", "x3")); // arrives during the hand-off: queued behind b2
    EXPECT_FALSE(vm.activeBreakpointToShow());

    ASSERT_TRUE(waitUntil([&] { return vm.activeBreakpointToShow().has_value(); }));
    EXPECT_GE(handOff.elapsed(), 340);
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b2"));
    EXPECT_FALSE(vm.isBreakpointSheetTransitioning());

    vm.dismissActiveBreakpoint();
    ASSERT_TRUE(waitUntil([&] { return vm.activeBreakpointToShow().has_value(); }));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b3"));

    // Closing with an empty queue goes idle; the next pause shows at once.
    vm.dismissActiveBreakpoint();
    EXPECT_FALSE(vm.isBreakpointSheetTransitioning());
    postPause(paused("b4", "x1"));
    ASSERT_TRUE(vm.activeBreakpointToShow());
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b4"));

    // Not a paused item: ignored.
    Platform::NotificationCenter::defaultCenter().post(QStringLiteral("BreakpointCreated"),
                                                       QStringLiteral("b5"));
    EXPECT_TRUE(vm.breakpointShowQueue().isEmpty());
}

TEST_F(TrafficListHydrationTest, QueuedPauseResumedByTheCoreIsNeverOpened) {
    setStoreEntries({makeEntry("x1", 1), makeEntry("x2", 2), makeEntry("x3", 3)});
    TrafficListViewModel& vm = makeModel();
    BreakpointBridge& bridge = BreakpointBridge::shared();

    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b2", "x2"), paused("b3", "x3")});
    postPause(paused("b1", "x1"));
    postPause(paused("b2", "x2"));
    postPause(paused("b3", "x3"));
    EXPECT_EQ(vm.activeBreakpointToShow()->id, QStringLiteral("b1"));
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x3"));

    // b3 resumes elsewhere; the selection moves to the newest exchange still paused.
    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b2", "x2")});
    EXPECT_EQ(vm.selectedEntry()->id, QStringLiteral("x2"));
    // b2 resumes too, and then a pause the core had already resumed is announced late.
    bridge.replaceActiveBreakpoints({paused("b1", "x1"), paused("b4", "x3")});
    bridge.replaceActiveBreakpoints({paused("b1", "x1")});
    postPause(paused("b4", "x3"));
    EXPECT_TRUE(vm.breakpointShowQueue().isEmpty());

    vm.dismissActiveBreakpoint();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(vm.activeBreakpointToShow());
    EXPECT_FALSE(vm.isBreakpointSheetTransitioning());
}

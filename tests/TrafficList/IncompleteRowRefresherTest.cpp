#include "TrafficListTestSupport.h"

#include "TrafficList/Model/IncompleteRowRefresher.h"
#include "TrafficList/Model/TrafficTableRow.h"

#include <mutex>
#include <set>

namespace {

class IncompleteRowRefresherTest : public TrafficListFixture {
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
            // With the request time the list holds for it (pendingEntries), as the core's copy has.
            TrafficEntry entry = makeEntry(id, 100 + id.mid(1).toInt(), std::nullopt);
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

} // namespace

TEST_F(IncompleteRowRefresherTest, PassesReadTwelveAtATimeSkipConnectAndStopWhenNothingCompletes) {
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
    const auto stored = proxy().storedRow(QStringLiteral("e03"));
    ASSERT_TRUE(stored && stored->response);
    const int row = int(idsOf(vm.filteredEntries()).indexOf(QStringLiteral("e03")));
    EXPECT_EQ(TrafficTableRow::textsFor(vm.rowEntry(row)).statusCode, QStringLiteral("200"));

    // Only a change of the store starts the next cycle; here e00 completed by other means.
    QList<TrafficEntry> next;
    for (const TrafficRow& row : proxy().trafficStore().entries()) {
        next << TrafficEntry(row);
    }
    ASSERT_EQ(next[3].id, QStringLiteral("e00"));
    next[3] = withResponse(next[3]);
    setStoreEntries(next);
    ASSERT_TRUE(waitUntil([&] { return entryReads().size() >= 36; }));
    EXPECT_EQ(entryReads().mid(24), ids({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    for (const QString& id : entryReads()) {
        EXPECT_FALSE(id.startsWith(QStringLiteral("tunnel"))) << id.toStdString();
    }
}

TEST_F(IncompleteRowRefresherTest, CallsWithinTheDelayScheduleOnePassOverTheLastList) {
    answerEntryReads({});
    TrafficListViewModel& vm = makeModel();
    vm.incompleteRows().refresh(pendingEntries(3));
    vm.incompleteRows().refresh(pendingEntries(20).mid(5, 2));
    ASSERT_TRUE(waitUntil([&] { return entryReads().size() >= 2; }));
    settle();
    EXPECT_EQ(entryReads(), ids({5, 6}));
}

TEST_F(IncompleteRowRefresherTest, ReadCopyReplacesTheStoredOneWithoutKeepingTheRequestBody) {
    answerEntryReads({QStringLiteral("e00")});
    TrafficEntry stored = makeEntry(QStringLiteral("e00"), 1, std::nullopt);
    stored.request.body = "stored body";
    TrafficListViewModel& vm = makeModel();
    proxy().feed().replaceEntries({stored});
    ASSERT_TRUE(waitUntil(
        [&] { return proxy().trafficStore().entries().first().response.has_value(); }));
    EXPECT_TRUE(proxy().trafficStore().entries().first().request.body.isEmpty());
    EXPECT_EQ(TrafficTableRow::textsFor(vm.rowEntry(0)).statusCode, QStringLiteral("200"));
}

TEST_F(IncompleteRowRefresherTest, AnsweredRowsReadNothingAndAPendingRowAddedAfterThemIsRead) {
    answerEntryReads({});
    TrafficListViewModel& vm = makeModel();
    QList<TrafficEntry> entries;
    for (const TrafficEntry& pending : pendingEntries(3)) {
        entries << withResponse(pending, 200);
    }
    vm.incompleteRows().refresh(entries);
    settle();
    EXPECT_TRUE(entryReads().isEmpty());

    entries << pendingEntries(5).last();
    vm.incompleteRows().refresh(entries);
    ASSERT_TRUE(waitUntil([&] { return !entryReads().isEmpty(); }));
    settle();
    EXPECT_EQ(entryReads(), ids({4}));
}

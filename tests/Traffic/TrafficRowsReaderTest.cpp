// The core's whole list in its rows form, read into the list's rows: every field a row shows comes through as
// it does from the full form, rows already held are taken again only while their text is the same, and a
// changed entry shows its change.
#include "Traffic/TrafficRowsReader.h"
#include "FakeCore.h"
#include "TestSupport.h"
#include "Traffic/TrafficFeed.h"
#include "TrafficFixtures.h"
#include "ostrevo_core.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// An entry as the core stores it (every header, bodies), and its snapshot text (bodies written as []).
struct OddEntry {
    const char* name;
    TrafficEntry entry;
};

QByteArray snapshotText(TrafficEntry entry) {
    entry.request.body.clear();
    if (entry.response) {
        entry.response->body.clear();
    }
    return QByteArray::fromStdString(entry.toJson().dump());
}

QList<OddEntry> oddEntries() {
    QList<OddEntry> cases;
    TrafficEntry plain = makeTrafficEntry(QStringLiteral("e1"), 1000);
    plain.request.headers = {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                             {QStringLiteral("Cookie"), QStringLiteral("secret=1")}};
    plain.request.body = "{\"q\":1}";
    plain.response->headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                               {QStringLiteral("Set-Cookie"), QStringLiteral("s=1")}};
    plain.response->body = "[1,2,3]";
    plain.durationMs = 12;
    cases.append({"plain", plain});
    cases.append({"noResponse", makeTrafficEntry(QStringLiteral("e2"), 1001, std::nullopt)});
    TrafficEntry socket = makeTrafficEntry(QStringLiteral("e3"), 1002, 101);
    socket.isWebSocket = true;
    socket.response->statusText = QStringLiteral("Switching Protocols");
    socket.request.headers = {{QStringLiteral("Upgrade"), QStringLiteral("websocket")}};
    cases.append({"webSocket", socket});
    TrafficEntry failed = makeTrafficEntry(QStringLiteral("e4"), 1003, 502);
    failed.response->statusText = QStringLiteral("Connection refused");
    failed.breakpointUserAbort = true;
    cases.append({"error", failed});
    EntryFields text;
    text.id = QStringLiteral("e5");
    text.timestamp = 1004;
    text.host = QStringLiteral("bücher.example");
    text.path = QStringLiteral("/straße?q=\"€\"");
    text.appName = QStringLiteral("Navigateur “Ünïcode”");
    TrafficEntry nonAscii = makeEntry(text);
    nonAscii.request.headers = {{QStringLiteral("User-Agent"), QStringLiteral("Zoë \t\"quoted\"\\")}};
    nonAscii.response->statusText = QStringLiteral("Très bien");
    cases.append({"nonAscii", nonAscii});
    TrafficEntry huge = makeTrafficEntry(QStringLiteral("e6"), 1005);
    huge.request.headers = {{QStringLiteral("User-Agent"), QString(300 * 1024, u'u')},
                            {QStringLiteral("Cookie"), QString(100 * 1024, u'c')}};
    huge.mapLocal = true;
    huge.appName.reset();
    cases.append({"hugeHeader", huge});
    // Headers the sidebar groups by and GraphQL is told by, among others a row never reads.
    TrafficEntry graphql = makeTrafficEntry(QStringLiteral("e7"), 1006);
    graphql.request.headers = {{QStringLiteral("X-APOLLO-Operation-Name"), QStringLiteral("Feed")},
                               {QStringLiteral("apollographql-client-name"), QStringLiteral("web")},
                               {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                               {QStringLiteral("X-Client-Name"), QStringLiteral("ios")},
                               {QStringLiteral("app-name"), QStringLiteral("Shop")},
                               {QStringLiteral("X-App-Name"), QStringLiteral("Shop")},
                               {QStringLiteral("Authorization"), QStringLiteral("Bearer t")},
                               {QStringLiteral("X-Apollo"), QStringLiteral("no dash after")},
                               {QString(70, u'h') + QStringLiteral("-graphql"), QStringLiteral("long")}};
    graphql.response->headers = {{QStringLiteral("content-type"), QStringLiteral("application/graphql+json")},
                                 {QStringLiteral("Date"), QStringLiteral("Tue")},
                                 {QStringLiteral("Accept"), QStringLiteral("not the request's")}};
    cases.append({"graphqlAndClientHeaders", graphql});
    return cases;
}

void appendLittleEndian(QByteArray& out, quint64 value, int width) {
    for (int i = 0; i < width; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The rows form of these snapshot texts, as the core writes it told of these held keys; each entry's number
// from its id "e<n>".
QByteArray rowsForm(const QList<QByteArray>& texts, const std::vector<std::uint64_t>& heldKeys = {}) {
    QByteArray out;
    for (const QByteArray& text : texts) {
        const auto id = nlohmann::json::parse(text.toStdString())["id"].get<std::string>();
        const quint64 key = TrafficRow::versionKeyOf(text);
        const bool held = std::find(heldKeys.begin(), heldKeys.end(), key) != heldKeys.end();
        appendLittleEndian(out, std::stoull(id.substr(1)), 8);
        appendLittleEndian(out, key, 8);
        appendLittleEndian(out, held ? 0 : static_cast<quint64>(text.size()), 4);
        out.append(held ? QByteArray() : text);
    }
    return out;
}

QByteArray rowText(const QString& id, quint64 timestamp, std::optional<quint16> status = 200) {
    return snapshotText(makeTrafficEntry(id, timestamp, status));
}

QStringList rowsShown(const TrafficEntryList& rows) {
    QStringList shown;
    for (const TrafficRow& row : rows) {
        shown << row.id + ":" +
                     (row.response ? QString::number(row.response->statusCode) : QStringLiteral("-")) +
                     (row.mapLocal ? QStringLiteral("+local") : QString());
    }
    return shown;
}

class TrafficRowsReaderTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override { FakeCore::instance().reset(); }

    QThreadPool pool;
};

// Every field a row shows, read from the core's rows form (each entry's row text) through a whole read of the
// feed, equals the row of the same entry read in full.
TEST_F(TrafficRowsReaderTest, AWholeReadShowsEveryFieldAsTheFullFormDoes) {
    const QList<OddEntry> cases = oddEntries();
    nlohmann::json list = nlohmann::json::array();
    for (const OddEntry& c : cases) {
        list.push_back(nlohmann::json::parse(snapshotText(c.entry).toStdString()));
    }
    FakeCore::instance().setReply("ostrevo_get_filtered_traffic", list.dump());
    TrafficFeed feed(pool);
    bool shown = false;
    feed.fetch([&](const TrafficEntryList&) { shown = true; });
    ASSERT_TRUE(waitUntil([&] { return shown; }));
    ASSERT_EQ(feed.entries().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto full =
            TrafficEntry::fromJsonText(QByteArray::fromStdString(cases[i].entry.toJson().dump()));
        ASSERT_TRUE(full);
        EXPECT_TRUE(feed.entries()[i].identical(TrafficRow(*full)));
        // The key of the whole text, as a push of the same version gives it, whatever text the row was read
        // from.
        EXPECT_EQ(feed.entries()[i].versionKey, TrafficRow::versionKeyOf(snapshotText(cases[i].entry)));
    }
    const auto pulls = FakeCore::instance().callsTo("ostrevo_get_filtered_traffic");
    ASSERT_EQ(pulls.size(), 1U);
    EXPECT_EQ(pulls[0].args, (FakeCore::Args{"1", "0"}))
        << "the rows form, none held";
}

// Rows held from an earlier read are taken again while their text is the same; a changed entry is read anew,
// so it shows its change, and what only the held copy had (a mark, a response) stays as a merge keeps it.
TEST_F(TrafficRowsReaderTest, HeldRowsAreTakenAgainOnlyWhileTheirTextIsTheSame) {
    TrafficEntry marked = makeTrafficEntry(QStringLiteral("e3"), 1002);
    const QList<QByteArray> first = {rowText("e1", 1000, std::nullopt), rowText("e2", 1001),
                                     snapshotText(marked)};
    auto held = TrafficRowsReader::read(rowsForm(first), {}, pool);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->read, 3);
    EXPECT_EQ(held->reused, 0);
    // A push marked e3 as mapped locally; the core's next text of it no longer says so.
    QList<TrafficRow> rows = held->rows.toList();
    rows[2].mapLocal = true;
    const TrafficEntryList heldRows(rows);

    const struct {
        const char* name;
        QList<QByteArray> texts;
        QStringList shown;
        qsizetype reused;
    } cases[] = {
        {"unchanged", first, {"e1:-", "e2:200", "e3:200+local"}, 3},
        {"answeredAndAdded",
         {rowText("e1", 1000, 404), rowText("e2", 1001), snapshotText(marked), rowText("e4", 1003)},
         {"e1:404", "e2:200", "e3:200+local", "e4:200"},
         2},
        {"changedAndNarrowed",
         {rowText("e2", 1001), snapshotText(makeTrafficEntry("e3", 1002, 500))},
         {"e2:200", "e3:500+local"},
         1},
        {"widenedBefore",
         {rowText("e0", 999), rowText("e1", 1000, std::nullopt), rowText("e2", 1001)},
         {"e0:200", "e1:-", "e2:200"},
         2},
    };
    const std::vector<std::uint64_t> heldKeys = TrafficRowsReader::heldKeys(heldRows);
    ASSERT_EQ(heldKeys.size(), 3U);
    for (const auto& c : cases) {
        for (const bool leftOut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (leftOut ? ", held texts left out" : ""));
            const auto read = TrafficRowsReader::read(
                rowsForm(c.texts, leftOut ? heldKeys : std::vector<std::uint64_t>()), heldRows, pool);
            ASSERT_TRUE(read);
            EXPECT_EQ(rowsShown(read->rows), c.shown);
            EXPECT_EQ(read->reused, c.reused);
            EXPECT_EQ(read->read, c.texts.size() - c.reused);
            // As read with nothing held, but for what the held copies add.
            const auto fresh = TrafficRowsReader::read(rowsForm(c.texts), {}, pool);
            ASSERT_TRUE(fresh);
            ASSERT_EQ(fresh->rows.size(), read->rows.size());
            for (qsizetype i = 0; i < read->rows.size(); ++i) {
                TrafficRow expected = fresh->rows[i];
                expected.mapLocal = expected.mapLocal || read->rows[i].id == QLatin1String("e3");
                EXPECT_TRUE(read->rows[i].identical(expected)) << i;
            }
        }
    }
    const auto again = TrafficRowsReader::read(rowsForm(first, heldKeys), heldRows, pool);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->rows.sharesAll(heldRows)) << "every row as held: the held list itself";
    EXPECT_EQ(rowsForm(first, heldKeys).size(), 3 * 20) << "no text of a held row";
}

// In a long list, the held chunks whose rows all stand again are shared as they are; the chunk holding a
// changed row is made anew and shows the change.
TEST_F(TrafficRowsReaderTest, ALongReadSharesTheHeldChunksNothingChangedIn) {
    QList<QByteArray> texts;
    for (int i = 1; i <= 1000; ++i) {
        texts.append(rowText(QStringLiteral("e%1").arg(i), 1000 + quint64(i)));
    }
    const auto held = TrafficRowsReader::read(rowsForm(texts), {}, pool);
    ASSERT_TRUE(held);
    ASSERT_GT(held->rows.chunks().size(), 2U);
    texts[600] = rowText(QStringLiteral("e601"), 1600, 500);
    const auto read =
        TrafficRowsReader::read(rowsForm(texts, TrafficRowsReader::heldKeys(held->rows)), held->rows, pool);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->read, 1);
    EXPECT_EQ(read->rows.at(600).response->statusCode, 500);
    const auto fresh = TrafficRowsReader::read(rowsForm(texts), {}, pool);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(read->rows.size(), fresh->rows.size());
    for (qsizetype i = 0; i < read->rows.size(); ++i) {
        ASSERT_TRUE(read->rows.at(i).identical(fresh->rows.at(i))) << i;
    }
    std::size_t shared = 0;
    for (const auto& chunk : read->rows.chunks()) {
        const auto& heldChunks = held->rows.chunks();
        shared += std::count(heldChunks.begin(), heldChunks.end(), chunk);
    }
    EXPECT_EQ(shared, held->rows.chunks().size() - 1) << "all but the chunk of the changed row";
}

// Rows not read from the core's text (a list loaded here) are never taken for the core's.
TEST_F(TrafficRowsReaderTest, RowsNotReadFromTheCoresTextAreReadAnew) {
    const TrafficEntryList loaded(QList<TrafficRow>{TrafficRow(makeTrafficEntry("e1", 1000, 201))});
    const auto read = TrafficRowsReader::read(rowsForm({rowText("e1", 1000, 200)}), loaded, pool);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->reused, 0);
    EXPECT_EQ(rowsShown(read->rows), QStringList{"e1:200"});
}

TEST_F(TrafficRowsReaderTest, AnUnreadableBufferIsNoList) {
    const QByteArray good = rowsForm({rowText("e1", 1000)});
    QByteArray pastEnd;
    appendLittleEndian(pastEnd, 1, 8);
    appendLittleEndian(pastEnd, 5, 8);
    appendLittleEndian(pastEnd, 1000, 4);
    pastEnd.append("{}");
    QByteArray leftOutNotHeld =
        rowsForm({rowText("e2", 1001)}, {TrafficRow::versionKeyOf(rowText("e2", 1001))});
    QByteArray otherKey = rowsForm({rowText("e1", 1000)}, {TrafficRow::versionKeyOf(rowText("e1", 1000))});
    otherKey[8] = char(otherKey[8] ^ 1);
    QByteArray notAnEntry;
    appendLittleEndian(notAnEntry, 2, 8);
    appendLittleEndian(notAnEntry, 5, 8);
    appendLittleEndian(notAnEntry, 9, 4);
    notAnEntry.append("{\"id\":7}");
    notAnEntry.append(' ');
    const struct {
        const char* name;
        QByteArray payload;
        bool leftOutUnknown;
    } cases[] = {
        {"cutHead", good + QByteArray(13, '\0'), false},    {"recordPastTheEnd", good + pastEnd, false},
        {"leftOutButNotHeld", leftOutNotHeld + good, true}, {"leftOutWithAnotherKey", otherKey, true},
        {"notAnEntry", good + notAnEntry, false},           {"cutText", good.left(good.size() - 1), false},
    };
    const TrafficEntryList held = TrafficRowsReader::read(good, {}, pool)->rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool leftOutUnknown = false;
        EXPECT_FALSE(TrafficRowsReader::read(c.payload, held, pool, &leftOutUnknown));
        EXPECT_EQ(leftOutUnknown, c.leftOutUnknown) << "only then is reading in full worth it";
    }
    const auto none = TrafficRowsReader::read(QByteArrayView(), held, pool);
    ASSERT_TRUE(none) << "no records: an empty list";
    EXPECT_TRUE(none->rows.isEmpty());
}

// A read told to stop (its feed is going) reads no entry's text: no list, whatever the payload holds.
TEST_F(TrafficRowsReaderTest, AStoppedReadReadsNothing) {
    const QByteArray payload = rowsForm({rowText("e1", 1000), rowText("e2", 1001)});
    std::atomic<bool> stop{false};
    const auto read = TrafficRowsReader::read(payload, {}, pool, nullptr, &stop);
    ASSERT_TRUE(read);
    EXPECT_EQ(rowsShown(read->rows), (QStringList{"e1:200", "e2:200"}));
    stop = true;
    EXPECT_FALSE(TrafficRowsReader::read(payload, {}, pool, nullptr, &stop));
}

// Through the feed: a whole read after pushes shows the entries the core changed, and a push that then
// repeats what the read gave publishes nothing.
TEST_F(TrafficRowsReaderTest, AWholeReadOverHeldRowsShowsChangedRowsChanged) {
    TrafficFeed feed(pool);
    QSignalSpy published(&feed, &TrafficFeed::published);
    const auto arrayOf = [](const QList<QByteArray>& texts) { return "[" + texts.join(',') + "]"; };
    const QList<QByteArray> pushed = {rowText("e1", 1000, std::nullopt), rowText("e2", 1001),
                                      rowText("e3", 1002)};
    feed.handlePayload(arrayOf(pushed));
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == 3; }));

    const QList<QByteArray> now = {rowText("e1", 1000, 200), rowText("e2", 1001), rowText("e3", 1002, 404)};
    FakeCore::instance().setReply("ostrevo_get_filtered_traffic", arrayOf(now).toStdString());
    bool shown = false;
    feed.fetch([&](const TrafficEntryList&) { shown = true; });
    ASSERT_TRUE(waitUntil([&] { return shown; }));
    EXPECT_EQ(rowsShown(feed.entries()), (QStringList{"e1:200", "e2:200", "e3:404"}));

    const qsizetype before = published.size();
    feed.handlePayload(arrayOf(now));
    feed.waitForQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(published.size(), before) << "the same list as the read";
    EXPECT_EQ(rowsShown(feed.entries()), (QStringList{"e1:200", "e2:200", "e3:404"}));
}

// Through the feed: a filter that widens the list. The read leaves out the text of the row held and carries
// the others' row texts, which show every field as read in full; the whole list the core pushes after the
// change repeats what the read gave and publishes nothing.
TEST_F(TrafficRowsReaderTest, AWideningReadShowsTheNewRowsBesideTheHeldOne) {
    const QList<OddEntry> cases = oddEntries();
    QList<QByteArray> texts;
    for (const OddEntry& c : cases) {
        texts.append(snapshotText(c.entry));
    }
    const auto arrayOf = [](const QList<QByteArray>& list) { return "[" + list.join(',') + "]"; };
    TrafficFeed feed(pool);
    QSignalSpy published(&feed, &TrafficFeed::published);
    const auto read = [&](const QList<QByteArray>& list) {
        FakeCore::instance().setReply("ostrevo_get_filtered_traffic", arrayOf(list).toStdString());
        bool shown = false;
        feed.fetch([&](const TrafficEntryList&) { shown = true; });
        return waitUntil([&] { return shown; });
    };
    ASSERT_TRUE(read({texts[3]}));
    ASSERT_EQ(feed.entries().size(), 1);

    ASSERT_TRUE(read(texts));
    ASSERT_EQ(feed.entries().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto full =
            TrafficEntry::fromJsonText(QByteArray::fromStdString(cases[i].entry.toJson().dump()));
        ASSERT_TRUE(full);
        EXPECT_TRUE(feed.entries()[i].identical(TrafficRow(*full)));
        EXPECT_EQ(feed.entries()[i].versionKey, TrafficRow::versionKeyOf(texts[i]));
    }
    const auto pulls = FakeCore::instance().callsTo("ostrevo_get_filtered_traffic");
    ASSERT_EQ(pulls.size(), 2U);
    EXPECT_EQ(pulls[1].args, (FakeCore::Args{"1", "1"})) << "the rows form, the narrow list's row held";

    const qsizetype before = published.size();
    feed.handlePayload("{\"seq\":7,\"entries\":" + arrayOf(texts) + "}");
    feed.waitForQueue();
    QCoreApplication::processEvents();
    EXPECT_EQ(published.size(), before) << "the same list as the read";
    ASSERT_EQ(feed.entries().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(feed.entries()[i].versionKey, TrafficRow::versionKeyOf(texts[i])) << cases[i].name;
    }
}

} // namespace

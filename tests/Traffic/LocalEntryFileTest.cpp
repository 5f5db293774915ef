#include "Traffic/LocalEntryFile.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficFeed.h"

#include "FakeCore.h"
#include "ManualScheduler.h"
#include "TestSupport.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

TrafficEntry madeEntry(const QString& id, quint64 timestamp, bool answered = true) {
    TrafficEntry entry;
    entry.id = id;
    entry.host = QStringLiteral("api.example.com");
    entry.scheme = QStringLiteral("https");
    entry.appName = QStringLiteral("HAR Import");
    entry.request.method = QStringLiteral("GET");
    entry.request.path = QStringLiteral("/v1/items");
    entry.request.url = QStringLiteral("https://api.example.com/v1/items");
    entry.request.version = QStringLiteral("HTTP/1.1");
    entry.request.timestamp = timestamp;
    if (answered) {
        entry.response = HttpResponse{};
        entry.response->statusCode = 200;
        entry.response->statusText = QStringLiteral("OK");
        entry.response->version = QStringLiteral("HTTP/1.1");
        entry.response->timestamp = timestamp + 5;
    }
    return entry;
}

// Entries made here whose full copies are awkward to keep: bytes that are no text, a body of a megabyte, no
// response, a cut body, a body not kept, texts beyond Latin-1, many headers.
QList<TrafficEntry> awkwardEntries() {
    QList<TrafficEntry> entries;
    TrafficEntry binary = madeEntry(QStringLiteral("har-1"), 1000);
    binary.request.method = QStringLiteral("POST");
    binary.request.body = QByteArray("\x00\xff\x01\x80zip", 7);
    binary.response->body = QByteArray(1 << 20, '\xfe');
    binary.response->headers.insert(QStringLiteral("Content-Type"),
                                    QStringLiteral("application/octet-stream"));
    binary.request.headers.insert(QStringLiteral("Cookie"), QStringLiteral("a=1; b=2"));
    entries.append(binary);

    entries.append(madeEntry(QStringLiteral("har-2"), 2000, false));

    TrafficEntry cut = madeEntry(QStringLiteral("har-3"), 3000);
    cut.response->body = "first bytes";
    cut.response->cutBodySize = 50000000;
    cut.request.bodyNotKept = QStringLiteral("body not kept: the body file reached its limit of 20 GB");
    cut.durationMs = 42;
    entries.append(cut);

    TrafficEntry texts = madeEntry(QStringLiteral("har-4"), 4000);
    texts.request.url = QStringLiteral("https://api.example.com/søk?q=日本語");
    texts.response->statusText = QStringLiteral("Größe");
    texts.response->body = QStringLiteral("{\"name\":\"Zoë\"}").toUtf8();
    texts.appName = std::nullopt;
    entries.append(texts);

    TrafficEntry headers = madeEntry(QStringLiteral("har-5"), 5000);
    for (int i = 0; i < 300; ++i) {
        headers.request.headers.insert(QStringLiteral("X-H-%1").arg(i), QString(i % 17, QLatin1Char('v')));
    }
    entries.append(headers);
    return entries;
}

class LocalEntryFileTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override { EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u); }
};

// What a view reads of an entry made here is the entry as it was made, however awkward, though the feed keeps
// only its row in memory.
TEST_F(LocalEntryFileTest, EntriesMadeHereReadBackAsTheyWereMade) {
    const QList<TrafficEntry> made = awkwardEntries();
    QThreadPool pool;
    TrafficFeed feed(pool);
    feed.insertLocalEntries(made);
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == made.size(); }));

    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    const EntryReader reader(scheduler, &feed);
    QList<TrafficEntry> copies;
    reader.fullCopies(feed.entries().toList(), nullptr,
                      [&](const QList<TrafficEntry>& full) { copies = full; });
    ASSERT_EQ(copies.size(), made.size());
    for (qsizetype i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].id.toStdString());
        EXPECT_TRUE(copies[i].identical(made[i]));
        EXPECT_TRUE(feed.localEntry(made[i].id).value_or(TrafficEntry()).identical(made[i]));
    }
}

// A read asked for before a clear (the inspector's, off the main thread) still gets its entry; entries made
// after the clear read as themselves.
TEST_F(LocalEntryFileTest, AReadAskedBeforeAClearStillGetsItsEntry) {
    QThreadPool pool;
    TrafficFeed feed(pool);
    const TrafficEntry before = awkwardEntries().first();
    feed.insertLocalEntries({before});
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == 1; }));
    ManualScheduler scheduler;
    const EntryReader reader(scheduler, &feed);
    std::optional<TrafficEntry> read;
    reader.read(before.id, nullptr, [&](const std::optional<TrafficEntry>& full) { read = full; });

    feed.clear();
    TrafficEntry after = madeEntry(QStringLiteral("har-9"), 9000);
    after.response->body = "after the clear";
    feed.insertLocalEntries({after});
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == 1; }));
    scheduler.runJob();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->identical(before));
    EXPECT_FALSE(feed.localEntry(before.id));
    EXPECT_TRUE(feed.localEntry(after.id).value_or(TrafficEntry()).identical(after));
}

// Copies read back from their places in any order; a folder that cannot hold the file takes none (the feed
// then keeps them in memory), and a place that is not one reads nothing.
TEST_F(LocalEntryFileTest, EachPlaceReadsItsOwnCopyAndAFolderThatCannotHoldTheFileTakesNone) {
    TempFolder folder;
    const QString blocked = folder.filePath(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(writeFile(blocked, "a file where the folder would be"));
    LocalEntryFile file(blocked);
    EXPECT_FALSE(file.append(awkwardEntries().first()));

    LocalEntryFile usable(folder.path());
    const QList<TrafficEntry> made = awkwardEntries();
    QList<LocalEntryFile::Place> places;
    for (const TrafficEntry& entry : made) {
        places.append(usable.append(entry).value());
    }
    for (qsizetype i = made.size() - 1; i >= 0; --i) {
        EXPECT_TRUE(usable.read(places[i]).value_or(TrafficEntry()).identical(made[i]));
    }
    EXPECT_FALSE(usable.read({places.last().at + 1, places.last().size}));
}

// A file an earlier run left (it ended without removing it) goes once copies are kept again; the folder's
// other files stay.
TEST_F(LocalEntryFileTest, AFileAnEarlierRunLeftGoesWhenTheFirstCopyIsKept) {
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("local-entries-Ab12Cd")), QByteArray(4096, 'x')));
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("settings.json")), "{}"));
    LocalEntryFile file(folder.path());
    const TrafficEntry made = awkwardEntries().first();
    const std::optional<LocalEntryFile::Place> place = file.append(made);
    ASSERT_TRUE(place);

    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    EXPECT_FALSE(left.contains(QStringLiteral("local-entries-Ab12Cd")));
    EXPECT_TRUE(left.contains(QStringLiteral("settings.json")));
    EXPECT_TRUE(file.read(*place).value_or(TrafficEntry()).identical(made));
}

} // namespace

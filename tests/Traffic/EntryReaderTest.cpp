#include "Traffic/EntryReader.h"

#include "Traffic/TrafficFeed.h"

#include "FakeCore.h"
#include "ManualScheduler.h"
#include "TestSupport.h"

#include <QObject>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json fullEntry(const std::string& id, const std::string& body) {
    json bytes = json::array();
    for (unsigned char c : body) {
        bytes.push_back(int(c));
    }
    return {{"id", id},
            {"host", "origin.test"},
            {"scheme", "http"},
            {"request",
             {{"method", "POST"}, {"url", "http://origin.test/" + id}, {"path", "/" + id}, {"version", "HTTP/1.1"},
              {"headers", {{"Cookie", "a=1"}}}, {"body", bytes}, {"timestamp", 10}}}};
}

TrafficRow row(const QString& id) {
    TrafficRow e;
    e.id = id;
    e.host = "origin.test";
    e.request.method = "POST";
    return e;
}

class EntryReaderTest : public ::testing::Test {
protected:
    void SetUp() override { FakeCore::instance().reset(); }
    void TearDown() override { EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u); }
};

// The core's answer as a caller sees it: the copy of that id, or nothing when the core holds none, has
// something unreadable, or answers with another exchange.
TEST_F(EntryReaderTest, ReadsTheCoresCopyOfThatIdOnly) {
    auto& core = FakeCore::instance();
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::optional<QByteArray> body;
    };
    const Case cases[] = {
        {"held", fullEntry("e3", "hi").dump(), QByteArray("hi")},
        {"not held", std::nullopt, std::nullopt},
        {"unreadable", "{\"id\":\"e3\"", std::nullopt},
        {"another exchange", fullEntry("e4", "other").dump(), std::nullopt},
    };
    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    const EntryReader reader(scheduler);
    for (const Case& c : cases) {
        core.queueReply("ostrevo_get_entry", c.reply);
        std::optional<TrafficEntry> read;
        reader.read(QStringLiteral("e3"), nullptr,
                    [&](const std::optional<TrafficEntry>& full) { read = full; });
        EXPECT_EQ(read.has_value(), c.body.has_value()) << c.name;
        if (read && c.body) {
            EXPECT_EQ(read->request.body, *c.body) << c.name;
            EXPECT_EQ(read->request.headers.value("Cookie"), "a=1") << c.name;
        }
        EXPECT_EQ(core.callsTo("ostrevo_get_entry").back().args[0], std::optional<std::string>("e3")) << c.name;
    }
}

// Reads run off the main thread and land on it; nothing lands for a caller that is gone.
TEST_F(EntryReaderTest, AReadLandsOnlyWhileItsCallerLives) {
    FakeCore::instance().setReply("ostrevo_get_entry", fullEntry("e1", "body").dump());
    ManualScheduler scheduler;
    const EntryReader reader(scheduler);
    std::optional<TrafficEntry> landed;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    reader.read("e1", context.get(), [&](const std::optional<TrafficEntry>& entry) {
        landed = entry;
        ++calls;
    });
    reader.read("e1", context.get(), [&](const std::optional<TrafficEntry>&) { ++calls; });
    EXPECT_EQ(calls, 0) << "nothing is read on the caller's thread";
    scheduler.runJob();
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->request.body, QByteArray("body"));

    context.reset();
    scheduler.runJob();
    EXPECT_EQ(calls, 1);
}

// What leaves the app (an export) takes the core's copy where the core still has one and the row as it is
// where not (entries made here, or gone from the core), in the rows' order.
TEST_F(EntryReaderTest, FullCopiesKeepTheRowsOrderAndFallBackToTheRow) {
    FakeCore::instance().setHandler("ostrevo_get_entry", [](const FakeCore::Args& args) -> std::optional<std::string> {
        if (args.at(0) == "c-1") {
            return fullEntry("c-1", "full").dump();
        }
        return std::nullopt;
    });
    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    const EntryReader reader(scheduler);
    QList<TrafficEntry> copies;
    reader.fullCopies({row("har-1"), row("c-1"), row("c-2")}, nullptr,
                      [&](const QList<TrafficEntry>& full) { copies = full; });
    ASSERT_EQ(copies.size(), 3);
    EXPECT_TRUE(copies[0].sameFields(row("har-1")));
    EXPECT_EQ(copies[1].id, "c-1");
    EXPECT_EQ(copies[1].request.body, QByteArray("full"));
    EXPECT_TRUE(copies[2].sameFields(row("c-2")));
}

// An entry made here (a HAR import) is listed as a row, without its bodies and the headers the list does not
// read; a read in full gives the feed's copy, as the core's is given for a captured exchange, until the
// list is cleared.
TEST_F(EntryReaderTest, ReadsAnEntryMadeHereFromTheFeedsCopy) {
    TrafficEntry imported = *TrafficEntry::fromJson(fullEntry("har-1", "{\"q\":1}"));
    imported.response = HttpResponse{};
    imported.response->statusCode = 200;
    imported.response->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    imported.response->headers.insert(QStringLiteral("Set-Cookie"), QStringLiteral("s=1"));
    imported.response->body = "[1,2]";
    QThreadPool pool;
    TrafficFeed feed(pool);
    feed.insertLocalEntries({imported});
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == 1; }));

    const TrafficRow row = feed.entries().first();
    EXPECT_TRUE(row.request.body.isEmpty());
    EXPECT_FALSE(row.request.headers.contains(QStringLiteral("Cookie")));
    ASSERT_TRUE(row.response);
    EXPECT_TRUE(row.response->body.isEmpty());
    EXPECT_EQ(row.response->headers.keys(), QStringList{QStringLiteral("Content-Type")});

    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    const EntryReader reader(scheduler, &feed);
    std::optional<TrafficEntry> read;
    reader.read(QStringLiteral("har-1"), nullptr,
                [&](const std::optional<TrafficEntry>& full) { read = full; });
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->identical(imported));
    QList<TrafficEntry> copies;
    reader.fullCopies({row}, nullptr, [&](const QList<TrafficEntry>& full) { copies = full; });
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].identical(imported));
    EXPECT_TRUE(FakeCore::instance().callsTo("ostrevo_get_entry").empty()) << "the core holds no copy of it";

    feed.clear();
    read.reset();
    bool answered = false;
    reader.read(QStringLiteral("har-1"), nullptr, [&](const std::optional<TrafficEntry>& full) {
        answered = true;
        read = full;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(read) << "gone with the list";
}

// The core's display decoding of a response body: given when the core answers it whole, nothing when it
// answers nothing or leaves a field out, and never asked for an entry made here.
TEST_F(EntryReaderTest, DecodesAResponseBodyThroughTheCore) {
    auto& core = FakeCore::instance();
    struct Case {
        const char* name;
        const char* id;
        std::optional<std::string> reply;
        std::optional<DecodedBody> decoded;
    };
    const Case cases[] = {
        {"decoded", "e1", R"({"label":"JSON","text":"{}","is_json":true,"is_binary":false})",
         DecodedBody{QStringLiteral("JSON"), QStringLiteral("{}"), true, false}},
        {"a field left out", "e1", R"({"label":"JSON","text":"{}","is_json":true})", std::nullopt},
        {"no answer", "e1", std::nullopt, std::nullopt},
        {"unreadable", "e1", "{\"label\"", std::nullopt},
    };
    ManualScheduler scheduler;
    const EntryReader reader(scheduler);
    for (const Case& c : cases) {
        core.queueReply("ostrevo_decode_entry_body", c.reply);
        EXPECT_EQ(reader.decodeLater(QString::fromUtf8(c.id))(), c.decoded) << c.name;
        EXPECT_EQ(core.callsTo("ostrevo_decode_entry_body").back().args[0], std::optional<std::string>(c.id))
            << c.name;
    }

    TrafficEntry imported = *TrafficEntry::fromJson(fullEntry("har-1", "{}"));
    QThreadPool pool;
    TrafficFeed feed(pool);
    feed.insertLocalEntries({imported});
    ASSERT_TRUE(waitUntil([&] { return feed.entries().size() == 1; }));
    const EntryReader withFeed(scheduler, &feed);
    const size_t asked = core.callCount("ostrevo_decode_entry_body");
    EXPECT_FALSE(withFeed.decodeLater(QStringLiteral("har-1"))());
    EXPECT_EQ(core.callCount("ostrevo_decode_entry_body"), asked) << "the core holds no copy of it";
}

} // namespace

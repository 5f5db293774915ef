#include "InspectorTestSupport.h"

#include "Inspector/TrafficDetailModel.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficRowHeaders.h"

#include <gtest/gtest.h>

namespace {

struct ModelFixture : ::testing::Test {
    ManualScheduler scheduler;
    ScriptedCoreEntries core;
    EntryReader entryReader{scheduler};
    std::optional<QString> selectedId;
    TrafficDetailModel model{&entryReader, [this] { return selectedId; }, scheduler};
};

TEST_F(ModelFixture, PollingFetchesTwentyFourTimesThenStops) {
    selectedId = QStringLiteral("p");
    model.setEntry(pendingEntry(QStringLiteral("p")));
    EXPECT_TRUE(model.isPollingForResponse());
    scheduler.drain();
    // One re-read on appearing, then 24 polls.
    EXPECT_EQ(scheduler.delays.size(), 24u);
    EXPECT_EQ(core.reads(QStringLiteral("p")), 25);
    EXPECT_FALSE(model.isPollingForResponse());
    for (int delay : scheduler.delays) {
        EXPECT_EQ(delay, 600);
    }
}

// The list hands the inspector its row, which holds only the headers the list reads; the inspector shows
// the core's copy with every header, also for an exchange without bodies, and keeps it as the row changes.
TEST_F(ModelFixture, ARowFromTheListShowsEveryHeaderOfTheCoreCopy) {
    TrafficEntry full = answeredEntry(QStringLiteral("r"), QByteArray());
    full.request.headers = {{QStringLiteral("User-Agent"), QStringLiteral("curl/8")},
                            {QStringLiteral("Authorization"), QStringLiteral("Bearer x")}};
    full.response->headers.insert(QStringLiteral("X-Request-Id"), QStringLiteral("42"));
    TrafficEntry row(TrafficRow{full});
    ASSERT_FALSE(row.request.headers.contains(QStringLiteral("Authorization")));
    core.entries[QStringLiteral("r")] = full;
    selectedId = QStringLiteral("r");

    model.setEntry(row);
    scheduler.drain();
    EXPECT_EQ(model.effectiveEntry().request.headers, full.request.headers);
    ASSERT_TRUE(model.shownResponse());
    EXPECT_EQ(model.shownResponse()->headers, full.response->headers);

    // A later push brings the row again, changed.
    row.durationMs = 80;
    model.setEntry(row);
    scheduler.drain();
    EXPECT_EQ(model.effectiveEntry().request.headers, full.request.headers);
    EXPECT_EQ(model.shownResponse()->headers, full.response->headers);
    EXPECT_EQ(model.effectiveEntry().durationMs, std::optional<quint64>(80));
}

TEST_F(ModelFixture, PolledResponseIsShownWithoutReselecting) {
    selectedId = QStringLiteral("p");
    model.setEntry(pendingEntry(QStringLiteral("p")));
    scheduler.fireTimer();
    scheduler.runAllJobs();
    core.entries[QStringLiteral("p")] = answeredEntry(QStringLiteral("p"));
    scheduler.drain();
    ASSERT_TRUE(model.shownResponse());
    EXPECT_EQ(model.shownResponse()->statusCode, 200);
    EXPECT_FALSE(model.isPollingForResponse());
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("\"a\"")));
}

TEST_F(ModelFixture, PolledResponseForAMovedSelectionIsDropped) {
    selectedId = QStringLiteral("p");
    model.setEntry(pendingEntry(QStringLiteral("p")));
    scheduler.runAllJobs(); // the re-read on appearing finds nothing yet
    core.entries[QStringLiteral("p")] = answeredEntry(QStringLiteral("p"));
    selectedId = QStringLiteral("other");
    scheduler.drain();
    EXPECT_FALSE(model.shownResponse());
    EXPECT_FALSE(model.isPollingForResponse());
    EXPECT_EQ(scheduler.delays.size(), 1u);
}

TEST_F(ModelFixture, NoCurrentIdCountsAsAgreement) {
    model.setEntry(pendingEntry(QStringLiteral("p")));
    core.entries[QStringLiteral("p")] = answeredEntry(QStringLiteral("p"));
    scheduler.drain();
    EXPECT_TRUE(model.shownResponse());
}

TEST_F(ModelFixture, OldChainNeverOverwritesTheNewEntryNorEndsItsPolling) {
    // The closure names no entry, so only the chain token can tell the chains apart.
    model.setEntry(pendingEntry(QStringLiteral("a")));
    scheduler.fireTimer(); // a's first read is now in flight
    model.setEntry(pendingEntry(QStringLiteral("b")));
    ASSERT_TRUE(model.isPollingForResponse());
    core.entries[QStringLiteral("a")] = answeredEntry(QStringLiteral("a"));
    // a's poll read and re-read complete after b is shown.
    scheduler.runAllJobs();
    EXPECT_TRUE(model.isPollingForResponse()) << "the old chain cleared the new chain's flag";
    EXPECT_EQ(model.effectiveEntry().id, QStringLiteral("b"));
    EXPECT_FALSE(model.shownResponse());
    EXPECT_EQ(model.displayEntry()->id, QStringLiteral("b"));
}

TEST_F(ModelFixture, SlowDecodeOfTheOldEntryIsDropped) {
    model.setEntry(answeredEntry(QStringLiteral("a"), "{\"from\":\"a\"}"));
    ASSERT_EQ(scheduler.jobs.size(), 2u); // a's decoding and re-read, still running
    model.setEntry(answeredEntry(QStringLiteral("b"), "{\"from\":\"b\"}"));
    // Everything else finishes first, a's decode last.
    while (scheduler.jobs.size() > 1) {
        scheduler.runJob(1);
    }
    scheduler.runJob(0);
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("\"b\"")));
    EXPECT_FALSE(model.shownResponseBody()->content.contains(QStringLiteral("\"a\"")));
}

TEST_F(ModelFixture, FullReReadOfTheOldEntryIsDropped) {
    model.setEntry(answeredEntry(QStringLiteral("x")));
    scheduler.runAllJobs();
    TrafficEntry fullA = answeredEntry(QStringLiteral("a"));
    fullA.request.body = QByteArray(100, 'a');
    core.entries[QStringLiteral("a")] = fullA;
    model.setEntry(answeredEntry(QStringLiteral("a")));
    model.setEntry(answeredEntry(QStringLiteral("b")));
    scheduler.runAllJobs();
    EXPECT_EQ(model.displayEntry()->id, QStringLiteral("b"));
    EXPECT_TRUE(model.effectiveEntry().request.body.isEmpty());
}

TEST_F(ModelFixture, CoreDecoderWinsAndTheFormatterStandsIn) {
    core.decoded[QStringLiteral("a")] =
        DecodedBody{QStringLiteral("label"), QStringLiteral("core text"), false, false};
    model.setEntry(answeredEntry(QStringLiteral("a")));
    scheduler.runAllJobs();
    EXPECT_EQ(model.shownResponseBody()->content, QStringLiteral("core text"));

    model.setEntry(answeredEntry(QStringLiteral("b"), "{\"k\":1}"));
    scheduler.runAllJobs();
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("\"k\"")));
    EXPECT_TRUE(model.shownResponseBody()->isJSON);
}

TEST_F(ModelFixture, GainedResponseIsMergedAndDecoded) {
    selectedId = QStringLiteral("a");
    model.setEntry(pendingEntry(QStringLiteral("a")));
    TrafficEntry answered = answeredEntry(QStringLiteral("a"));
    core.entries[QStringLiteral("a")] = answered;
    model.setEntry(answered);
    scheduler.runAllJobs();
    ASSERT_TRUE(model.shownResponse());
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("\"a\"")));
}

TEST_F(ModelFixture, BreakpointResponseIsFormattedAtOnceAndNothingPolls) {
    TrafficDetailBreakpointEditing editing;
    editing.stage = TrafficDetailBreakpointEditing::Stage::response;
    model.setBreakpointEditing(editing);
    HttpResponse paused;
    paused.statusCode = 201;
    paused.body = "[1,2]";
    model.setResponseFromBreakpoint(paused);
    model.setEntry(pendingEntry(QStringLiteral("a")));
    EXPECT_FALSE(model.isPollingForResponse());
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_EQ(model.shownResponse()->statusCode, 201);
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QLatin1Char('[')));
}

TEST_F(ModelFixture, WithoutCoreReaderNothingIsRead) {
    TrafficDetailModel local(nullptr, {}, scheduler);
    local.setEntry(pendingEntry(QStringLiteral("a")));
    EXPECT_FALSE(local.isPollingForResponse());
    EXPECT_TRUE(scheduler.timers.empty());
}

TEST(EntryChangeKey, FieldsFollowTheEntry) {
    TrafficEntry entry = pendingEntry(QStringLiteral("e1"));
    entry.request.body = "abc";
    EXPECT_EQ(entryChangeKey(entry), QStringLiteral("e1|0|0|-1|3|false"));
    entry = answeredEntry(QStringLiteral("e1"), "12345");
    entry.request.body = "abc";
    entry.durationMs = 42;
    EXPECT_EQ(entryChangeKey(entry), QStringLiteral("e1|200|42|5|3|true"));
}

TEST(ApplyRules, FetchedCopyWorthApplying) {
    TrafficEntry current = pendingEntry(QStringLiteral("a"));
    TrafficEntry longerRequest = current;
    longerRequest.request.body = "x";
    TrafficEntry emptyResponse = answeredEntry(QStringLiteral("a"), "");
    TrafficEntry fullResponse = answeredEntry(QStringLiteral("a"), "abc");
    EXPECT_TRUE(fetchedEntryWorthApplying(longerRequest, current));
    EXPECT_FALSE(fetchedEntryWorthApplying(current, current));
    EXPECT_FALSE(fetchedEntryWorthApplying(emptyResponse, current));
    EXPECT_TRUE(fetchedEntryWorthApplying(fullResponse, current));
    EXPECT_TRUE(fetchedEntryWorthApplying(fullResponse, answeredEntry(QStringLiteral("a"), "ab")));
    EXPECT_FALSE(fetchedEntryWorthApplying(answeredEntry(QStringLiteral("a"), "ab"), fullResponse));

    EXPECT_TRUE(responseNeedsRedecode(current, fullResponse));
    EXPECT_TRUE(responseNeedsRedecode(fullResponse, current));
    EXPECT_TRUE(responseNeedsRedecode(emptyResponse, fullResponse));
    EXPECT_FALSE(responseNeedsRedecode(fullResponse, fullResponse));
    EXPECT_FALSE(responseNeedsRedecode(current, current));
}

} // namespace

namespace {

// A closed inspector or breakpoint editor goes, and its reader with it, while reads it queued still wait for
// the thread pool; those reads hold what they read by themselves and still run once the pool gets to them.
TEST(TrafficDetailModelLifetime, ReadsQueuedBeforeTheModelGoesRunWithoutTheirReader) {
    ManualScheduler scheduler;
    ScriptedCoreEntries core;
    core.entries[QStringLiteral("r")] = answeredEntry(QStringLiteral("r"), QByteArray("{\"a\":1}"));
    {
        auto reader = std::make_unique<EntryReader>(scheduler);
        std::optional<QString> selected = QStringLiteral("r");
        auto model = std::make_unique<TrafficDetailModel>(reader.get(), [&] { return selected; }, scheduler);
        model->setEntry(answeredEntry(QStringLiteral("r"), QByteArray()));
        ASSERT_FALSE(scheduler.jobs.empty());
        model.reset();
        reader.reset();
    }
    EXPECT_EQ(core.reads(QStringLiteral("r")), 0);
    scheduler.runAllJobs();
    EXPECT_EQ(scheduler.jobs.size(), 0u);
    EXPECT_EQ(core.reads(QStringLiteral("r")), 1);
}

} // namespace

// A request edited at a breakpoint: the list's selected copy keeps the headers and body it read at the pause,
// while the core's copy holds what was sent. The inspector shows what was sent, also as the row changes
// later.
TEST_F(ModelFixture, ARequestEditedAtABreakpointShowsAsItWasSent) {
    TrafficEntry paused = pendingEntry(QStringLiteral("e"));
    paused.request.method = QStringLiteral("POST");
    paused.request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("X-Token"), QStringLiteral("as paused")}};
    paused.request.body = R"({"a":1})";
    core.entries[QStringLiteral("e")] = paused;
    selectedId = QStringLiteral("e");
    model.setEntry(paused);
    scheduler.drain();
    ASSERT_EQ(model.effectiveEntry().request.body, paused.request.body);

    TrafficEntry sent = answeredEntry(QStringLiteral("e"));
    sent.request = paused.request;
    sent.request.headers[QStringLiteral("X-Token")] = QStringLiteral("edited");
    sent.request.body = R"({"a":1234})";
    core.entries[QStringLiteral("e")] = sent;
    struct Case {
        const char* name;
        QString url; // the list's copy after the edit
    };
    for (const Case& c : {Case{"same URL", paused.request.url},
                          Case{"URL edited", paused.request.url + QStringLiteral("?v=2")}}) {
        SCOPED_TRACE(c.name);
        core.entries[QStringLiteral("e")].request.url = c.url;
        TrafficEntry listed = paused;
        listed.request.url = c.url;
        listed.response = sent.response;
        listed.durationMs = 40;
        model.setEntry(listed);
        scheduler.drain();
        EXPECT_EQ(model.effectiveEntry().request.headers.value(QStringLiteral("X-Token")),
                  QStringLiteral("edited"));
        EXPECT_EQ(model.effectiveEntry().request.body, sent.request.body);
        EXPECT_EQ(model.effectiveEntry().request.url, c.url);

        listed.durationMs = 41;
        model.setEntry(listed);
        scheduler.drain();
        EXPECT_EQ(model.effectiveEntry().request.headers.value(QStringLiteral("X-Token")),
                  QStringLiteral("edited"));
        EXPECT_EQ(model.effectiveEntry().request.body, sent.request.body);
    }
}

// An event stream selected while it flows: the inspector shows the events that came so far and reads them
// again as more arrive, until the row says the response is complete.
TEST_F(ModelFixture, AResponseStillArrivingShowsWhatCameSoFarAndGrows) {
    TrafficEntry flowing = answeredEntry(QStringLiteral("s"), "data: one\n\n");
    flowing.response->headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/event-stream"));
    flowing.durationMs.reset();
    flowing.receiving = true;
    core.entries[QStringLiteral("s")] = flowing;
    selectedId = QStringLiteral("s");
    TrafficEntry row(TrafficRow{flowing});
    model.setEntry(row);
    scheduler.runAllJobs();
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("data: one")));
    EXPECT_TRUE(model.isPollingForResponse());

    for (const char* event : {"data: two\n\n", "data: three\n\n"}) {
        SCOPED_TRACE(event);
        core.entries[QStringLiteral("s")].response->body += event;
        ASSERT_TRUE(scheduler.fireTimer());
        scheduler.runAllJobs();
        ASSERT_TRUE(model.shownResponseBody());
        EXPECT_TRUE(model.shownResponseBody()->content.contains(QString::fromLatin1(event).trimmed()));
        EXPECT_TRUE(model.isPollingForResponse());
    }

    // The stream ends: the row says so, the whole body shows and nothing polls any more.
    TrafficEntry& ended = core.entries[QStringLiteral("s")];
    ended.response->body += "data: four\n\n";
    ended.receiving = false;
    ended.durationMs = 30000;
    row.receiving = false;
    row.durationMs = 30000;
    model.setEntry(row);
    scheduler.drain();
    ASSERT_TRUE(model.shownResponseBody());
    EXPECT_TRUE(model.shownResponseBody()->content.contains(QStringLiteral("data: four")));
    EXPECT_FALSE(model.isPollingForResponse());
    EXPECT_FALSE(model.effectiveEntry().receiving);
}

#include "TrafficListTestSupport.h"

#include "Breakpoints/BreakpointsServices.h"
#include "ManualScheduler.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Sidebar/SidebarServices.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/EntryReader.h"
#include "Traffic/StatusColor.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/TrafficColumns.h"
#include "TrafficList/Model/TrafficRowActions.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Model/TrafficTableRow.h"

#include <QDateTime>

namespace {

class TrafficRowTest : public TrafficListFixture {
protected:
    // A row's cell texts for that exchange.
    static std::unique_ptr<TrafficRowTexts> makeRow(const TrafficEntry& entry) {
        return std::make_unique<TrafficRowTexts>(TrafficTableRow::textsFor(entry));
    }
};

BreakpointState pausedState(const QString& id, const QString& entryId,
                            BreakpointState::BreakpointStage stage) {
    BreakpointState state;
    state.id = id;
    state.entryId = entryId;
    state.stage = stage;
    return state;
}

BreakpointRule ruleWith(bool onRequest, bool onResponse) {
    BreakpointRule rule;
    rule.id = QStringLiteral("r1");
    rule.name = QStringLiteral("rule");
    rule.breakOnRequest = onRequest;
    rule.breakOnResponse = onResponse;
    return rule;
}

HttpRequest requestWithBody(const QByteArray& body) {
    HttpRequest request;
    request.body = body;
    return request;
}

} // namespace

TEST_F(TrafficRowTest, StatusCodeAndStatusTextTable) {
    struct Case {
        const char* name;
        std::optional<quint16> code;
        const char* statusText;
        bool userAbort;
        bool mapLocal;
        bool webSocket;
        const char* expectedCode;
        const char* expectedText;
    };
    const Case cases[] = {
        {"no response", std::nullopt, "", false, false, false, "\u2014", "Pending"},
        {"ok", 200, "OK", false, false, false, "200", "Completed"},
        {"aborted with response", 503, "Service Unavailable", true, false, false, "999",
         "Breakpoint cancelled"},
        {"aborted without response", std::nullopt, "", true, false, false, "\u2014", "Breakpoint cancelled"},
        {"ssl failure", 0, "SSL handshake failed", false, false, false, "SSL", "SSL handshake failed"},
        {"code 0 other text", 0, "SSLfoo", false, false, false, "\u2014", "SSLfoo"},
        {"local answer", 404, "Not Found", false, true, false, "404", "Not Found \u00B7 Local"},
        {"websocket answered locally", 101, "Switching Protocols", false, true, true, "101", "WebSocket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFields fields;
        fields.id = QStringLiteral("e1");
        fields.status = c.code;
        fields.statusText = QString::fromUtf8(c.statusText);
        TrafficEntry entry = makeEntry(fields);
        entry.breakpointUserAbort = c.userAbort;
        entry.mapLocal = c.mapLocal;
        entry.isWebSocket = c.webSocket;
        auto row = makeRow(entry);
        EXPECT_EQ(row->statusCode, QString::fromUtf8(c.expectedCode));
        EXPECT_EQ(row->statusText, QString::fromUtf8(c.expectedText));
        EXPECT_EQ(row->method, QStringLiteral("GET"));
        EXPECT_EQ(row->url, QStringLiteral("https://api.example.com/v1/items"));
        EXPECT_EQ(row->clientName, QStringLiteral("Safari"));
    }
}

TEST_F(TrafficRowTest, TimeAndColourFollowTheEntry) {
    auto row = makeRow(makeEntry(QStringLiteral("e1"), 0, 404));
    // 1970-01-01 00:00 UTC in the local time zone, on a 12-hour clock.
    const QTime local = QDateTime::fromMSecsSinceEpoch(0).toLocalTime().time();
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    EXPECT_TRUE(row->time.startsWith(
        QStringLiteral("%1:%2:00").arg(hour12).arg(local.minute(), 2, 10, QLatin1Char('0'))))
        << row->time.toStdString();
    EXPECT_EQ(row->time, trafficTimeFormatter().stringFromTimestamp(0));
    EXPECT_EQ(row->statusColor, statusColor(QStringLiteral("orange")));
}

TEST_F(TrafficRowTest, OnlyADifferentCopyOfTheSameExchangeRedrawsTheRow) {
    const TrafficEntry pending = makeEntry(QStringLiteral("e1"), 1000, std::nullopt);
    EXPECT_EQ(TrafficTableRow::textsFor(pending).statusCode, QStringLiteral("\u2014"));

    EXPECT_FALSE(trafficRowsLookSame(pending, makeEntry(QStringLiteral("other"), 1000, std::nullopt)));

    TrafficEntry sameButBody = pending;
    sameButBody.request.body = "changed";
    EXPECT_TRUE(trafficRowsLookSame(pending, sameButBody));

    // A WebSocket mark or a client learnt later changes the row.
    TrafficEntry upgraded = pending;
    upgraded.isWebSocket = true;
    EXPECT_FALSE(trafficRowsLookSame(pending, upgraded));
    EXPECT_EQ(TrafficTableRow::textsFor(upgraded).statusText, QStringLiteral("WebSocket"));
    TrafficEntry named = pending;
    named.appName = QStringLiteral("Mail");
    EXPECT_FALSE(trafficRowsLookSame(pending, named));

    const TrafficEntry failed = makeEntry(QStringLiteral("e1"), 1000, 500);
    EXPECT_FALSE(trafficRowsLookSame(pending, failed));
    EXPECT_EQ(TrafficTableRow::textsFor(failed).statusCode, QStringLiteral("500"));
    EXPECT_EQ(TrafficTableRow::textsFor(failed).statusText, QStringLiteral("Server Error"));
}

TEST_F(TrafficRowTest, BreakpointTooltipTable) {
    using Stage = BreakpointState::BreakpointStage;
    const auto request = pausedState("b1", "e1", Stage::request);
    const auto response = pausedState("b1", "e1", Stage::response);
    struct Case {
        std::optional<BreakpointState> paused;
        std::optional<BreakpointRule> rule;
        QString expected;
    };
    const Case cases[] = {
        {request, ruleWith(true, true),
         "Paused at breakpoint (request phase). Traffic is held before the request is sent to the server."},
        {response, std::nullopt,
         "Paused at breakpoint (response phase). Traffic is held before the response is delivered to the "
         "client."},
        {std::nullopt, ruleWith(false, false),
         "Breakpoint armed \u2014 Pauses when the response is received (before it reaches the client)."},
        {std::nullopt, ruleWith(true, false),
         "Breakpoint armed \u2014 Pauses before the request is sent to the server."},
        {std::nullopt, ruleWith(true, true),
         "Breakpoint armed \u2014 Pauses when the request is sent and when the response is received."},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrafficRowIndicators::breakpointTooltip(c.paused, c.rule), c.expected);
    }
}

TEST_F(TrafficRowTest, IndicatorsFollowPausedListRulesAndPins) {
    TrafficRowIndicators indicators(services.app.mapping().mapLocal(), services.app.breakpoints().bridge(),
                                    services.app.sidebar().pins());
    const TrafficEntry entry = makeEntry(QStringLiteral("e1"));
    TrafficTableRow row;
    row.indicators = indicators.compute(entry);
    QList<int> announced;
    QObject::connect(&indicators, &TrafficRowIndicators::sourcesChanged,
                     [&](int sources) { announced << sources; });
    auto recompute = [&] { row.indicators = indicators.compute(entry); };
    EXPECT_FALSE(row.has(RowIndicator::activeBreakpoint));
    EXPECT_FALSE(row.has(RowIndicator::breakpointRule));
    EXPECT_FALSE(row.has(RowIndicator::pinned));

    services.app.breakpoints().bridge().replaceActiveBreakpoints(
        {pausedState("b1", "e1", BreakpointState::BreakpointStage::response)});
    ASSERT_TRUE(waitUntil([&] { return announced.contains(TrafficRowIndicators::breakpoints); }));
    recompute();
    EXPECT_TRUE(row.has(RowIndicator::activeBreakpoint));
    EXPECT_TRUE(row.breakpointTooltip().startsWith(QStringLiteral("Paused at breakpoint (response")));

    // A rule for this exchange's host: the indicator follows the next published rule list.
    announced.clear();
    services.app.breakpoints().bridge().replaceActiveBreakpoints({});
    BreakpointRule onHost = ruleWith(true, false);
    onHost.conditions.host = QStringLiteral("api.example.com");
    services.app.breakpoints().bridge().replaceRules({onHost});
    ASSERT_TRUE(waitUntil([&] { return announced.contains(TrafficRowIndicators::breakpoints); }));
    recompute();
    EXPECT_TRUE(row.has(RowIndicator::breakpointRule));
    EXPECT_FALSE(row.has(RowIndicator::activeBreakpoint));
    EXPECT_EQ(row.breakpointTooltip(),
              QStringLiteral("Breakpoint armed \u2014 Pauses before the request is sent to the server."));

    announced.clear();
    pinPattern(services.app.sidebar().pins(), QStringLiteral("p1"), QStringLiteral("api.example.com"));
    ASSERT_TRUE(waitUntil([&] { return announced.contains(TrafficRowIndicators::pins); }));
    recompute();
    EXPECT_TRUE(row.has(RowIndicator::pinned));
}

TEST_F(TrafficRowTest, GraphQLOperationNameGivesACompactBodyPattern) {
    struct Case {
        QByteArray body;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {R"({"query":"q","operationName" :  "GetUser"})", QStringLiteral(R"("operationName":"GetUser")")},
        {R"({"operationName":"A","x":"B"})", QStringLiteral(R"("operationName":"A")")},
        {R"({"operationName":null})", std::nullopt},
        {R"({"operationName":""})", std::nullopt},
        {"", std::nullopt},
        {QByteArray("{\"operationName\":\"\xff\"}"), std::nullopt}, // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(graphQLOperationName(requestWithBody(c.body)), c.expected);
    }
}

TEST_F(TrafficRowTest, AddBreakpointRuleSendsTheRuleWithTheBodyReadFromTheCore) {
    EntryFields fields;
    fields.id = QStringLiteral("e1");
    fields.method = QStringLiteral("POST");
    fields.path = QStringLiteral("/graphql");
    TrafficEntry listed = makeEntry(fields); // the snapshot copy: no body
    const TrafficRowActions actions(services.app.breakpoints().bridge(), services.app.mapping().mapLocal(),
                                    services.app.entryReader(), services.app.scheduler());

    TrafficEntry full = listed;
    full.request.body = R"({"operationName": "Feed","query":"{feed}"})";
    FakeCore::instance().setReply("ostrevo_get_entry", full.toJson().dump());

    struct Case {
        BreakpointPhase phase;
        const char* name;
        bool onRequest;
        bool onResponse;
    };
    const Case cases[] = {
        {BreakpointPhase::request, "POST /graphql \u00B7 request", true, false},
        {BreakpointPhase::response, "POST /graphql \u00B7 response", false, true},
        {BreakpointPhase::both, "POST /graphql", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = FakeCore::instance().callCount("ostrevo_add_breakpoint_rule");
        actions.addBreakpointRule(listed, c.phase);
        ASSERT_TRUE(waitUntil(
            [&] { return FakeCore::instance().callCount("ostrevo_add_breakpoint_rule") == before + 1; }));
        const auto calls = FakeCore::instance().callsTo("ostrevo_add_breakpoint_rule");
        ASSERT_EQ(calls.size(), before + 1);
        const auto rule = nlohmann::json::parse(calls.back().args.at(0).value());
        EXPECT_EQ(rule["name"], c.name);
        EXPECT_EQ(rule["isEnabled"], true);
        EXPECT_EQ(rule["breakOnRequest"], c.onRequest);
        EXPECT_EQ(rule["breakOnResponse"], c.onResponse);
        EXPECT_EQ(rule["conditions"]["urlPattern"], "https://api.example.com/graphql");
        EXPECT_EQ(rule["conditions"]["method"], "POST");
        EXPECT_EQ(rule["conditions"]["bodyPattern"], R"("operationName":"Feed")");
        const std::string id = rule["id"];
        EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toUpper());
        EXPECT_EQ(id.size(), 36u);
    }
}

// "Remove Local Map" on a row: a rule on the request body is judged on the full copy, read in the
// background; nothing is read from the core on the thread that asked.
TEST_F(TrafficRowTest, RemoveMappingJudgesABodyRuleOnACopyReadInTheBackground) {
    MapLocalManager& mapLocal = services.app.mapping().mapLocal();
    ASSERT_TRUE(waitUntil([&] { return !mapLocal.isLoading(); }));
    EntryFields fields;
    fields.id = QStringLiteral("e1");
    fields.method = QStringLiteral("POST");
    fields.path = QStringLiteral("/graphql");
    const TrafficEntry listed = makeEntry(fields); // the row's copy: no body
    TrafficEntry full = listed;
    full.request.body = R"({"operationName":"Feed"})";
    FakeCore::instance().setReply("ostrevo_get_entry", full.toJson().dump());

    RequestMapping rule;
    rule.id = QStringLiteral("feed");
    rule.name = rule.id;
    rule.method = QStringLiteral("POST");
    rule.url = fullURL(listed.request, listed.host, listed.scheme);
    rule.host = listed.host;
    rule.path = listed.request.path;
    rule.bodyPattern = QStringLiteral(R"("operationName":"Feed")");
    rule.statusCode = 200;
    mapLocal.replaceMappings({rule});
    ASSERT_EQ(mapLocal.requestMappings().size(), 1);

    ManualScheduler scheduler;
    const EntryReader reader(scheduler);
    const TrafficRowActions actions(services.app.breakpoints().bridge(), mapLocal, reader, scheduler);
    const size_t readsBefore = FakeCore::instance().callCount("ostrevo_get_entry");
    actions.removeMapping(listed);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), readsBefore);
    EXPECT_EQ(mapLocal.requestMappings().size(), 1) << "kept until the full copy is read";

    scheduler.runAllJobs();
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_get_entry"), readsBefore + 1);
    EXPECT_TRUE(mapLocal.requestMappings().isEmpty());
}

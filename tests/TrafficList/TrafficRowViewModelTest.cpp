#include "TrafficListTestSupport.h"

#include "BodyPreview/StatusColor.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QDateTime>
#include <QSignalSpy>

namespace {

class TrafficRowViewModelTest : public TrafficListFixture {
protected:
    std::unique_ptr<TrafficRowViewModel> makeRow(const TrafficEntry& entry) {
        return std::make_unique<TrafficRowViewModel>(entry, ProxyManager::shared(),
                                                     BreakpointBridge::shared(), PinManager::shared());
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

TEST_F(TrafficRowViewModelTest, StatusCodeAndStatusTextTable) {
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
        EXPECT_EQ(row->displayStatusCode(), QString::fromUtf8(c.expectedCode));
        EXPECT_EQ(row->displayStatusText(), QString::fromUtf8(c.expectedText));
        EXPECT_EQ(row->displayMethod(), QStringLiteral("GET"));
        EXPECT_EQ(row->displayUrl(), QStringLiteral("https://api.example.com/v1/items"));
        EXPECT_EQ(row->displayClientName(), QStringLiteral("Safari"));
    }
}

TEST_F(TrafficRowViewModelTest, TimeAndColourFollowTheEntry) {
    auto row = makeRow(makeEntry(QStringLiteral("e1"), 0, 404));
    // 1970-01-01 00:00 UTC in the local time zone, on a 12-hour clock.
    const QTime local = QDateTime::fromMSecsSinceEpoch(0).toLocalTime().time();
    const int hour12 = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    EXPECT_TRUE(row->displayTime().startsWith(
        QStringLiteral("%1:%2:00").arg(hour12).arg(local.minute(), 2, 10, QLatin1Char('0'))))
        << row->displayTime().toStdString();
    EXPECT_EQ(row->displayTime(), trafficTimeFormatter().stringFromTimestamp(0));
    EXPECT_EQ(row->cachedStatusColor(), statusColor(QStringLiteral("orange")));
}

TEST_F(TrafficRowViewModelTest, UpdateTakesOnlyADifferentCopyOfTheSameExchange) {
    auto row = makeRow(makeEntry(QStringLiteral("e1"), 1000, std::nullopt));
    QSignalSpy changed(row.get(), &TrafficRowViewModel::entryChanged);

    row->update(makeEntry(QStringLiteral("other"), 1000, 200));
    EXPECT_EQ(row->entry().id, QStringLiteral("e1"));

    TrafficEntry sameButBody = makeEntry(QStringLiteral("e1"), 1000, std::nullopt);
    sameButBody.request.body = "changed";
    row->update(sameButBody);
    EXPECT_TRUE(row->entry().request.body.isEmpty());
    EXPECT_EQ(changed.count(), 0);

    row->update(makeEntry(QStringLiteral("e1"), 1000, 500));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(row->displayStatusCode(), QStringLiteral("500"));
    EXPECT_EQ(row->displayStatusText(), QStringLiteral("Server Error"));
}

TEST_F(TrafficRowViewModelTest, BreakpointTooltipTable) {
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
        EXPECT_EQ(TrafficRowViewModel::breakpointTooltip(c.paused, c.rule), c.expected);
    }
}

TEST_F(TrafficRowViewModelTest, IndicatorsFollowPausedListRulesAndPins) {
    auto row = makeRow(makeEntry(QStringLiteral("e1")));
    EXPECT_FALSE(row->hasActiveBreakpoint());
    EXPECT_FALSE(row->hasBreakpointRule());
    EXPECT_FALSE(row->isPinned());

    BreakpointBridge::shared().replaceActiveBreakpoints(
        {pausedState("b1", "e1", BreakpointState::BreakpointStage::response)});
    ASSERT_TRUE(waitUntil([&] { return row->hasActiveBreakpoint(); }));
    EXPECT_TRUE(
        row->breakpointIndicatorTooltip().startsWith(QStringLiteral("Paused at breakpoint (response")));

    // The core names a rule for this exchange: the indicator follows the next published rule list.
    FakeCore::instance().setReply("ostrevo_breakpoint_rule_matching_entry_id",
                                  R"({"id":"r1","name":"n","is_enabled":true,"break_on_request":true,)"
                                  R"("break_on_response":false,"conditions":{}})");
    BreakpointBridge::shared().replaceActiveBreakpoints({});
    ASSERT_TRUE(waitUntil([&] { return row->hasBreakpointRule() && !row->hasActiveBreakpoint(); }));
    EXPECT_EQ(row->breakpointIndicatorTooltip(),
              QStringLiteral("Breakpoint armed \u2014 Pauses before the request is sent to the server."));

    pinPattern(QStringLiteral("p1"), QStringLiteral("api.example.com"));
    row->refreshPinnedState();
    EXPECT_TRUE(row->isPinned());
}

TEST_F(TrafficRowViewModelTest, GraphQLOperationNameGivesACompactBodyPattern) {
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

TEST_F(TrafficRowViewModelTest, AddBreakpointRuleSendsTheRuleWithTheBodyReadFromTheCore) {
    EntryFields fields;
    fields.id = QStringLiteral("e1");
    fields.method = QStringLiteral("POST");
    fields.path = QStringLiteral("/graphql");
    TrafficEntry listed = makeEntry(fields); // the snapshot copy: no body
    auto row = makeRow(listed);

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
        row->addBreakpointRule(c.phase);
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

#include "Breakpoints/BreakpointBridge.h"

#include "FakeCore.h"
#include "Platform/Json.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const char* kRuleA =
    R"({"id":"A","name":"Rule A","is_enabled":true,"break_on_request":true,"break_on_response":false,"conditions":{"host":"a.test"}})";
const char* kRuleB =
    R"({"id":"B","name":"Rule B","is_enabled":false,"break_on_request":false,"break_on_response":true,"conditions":{"status_code":500}})";

const char* kPausedRequest =
    R"({"id":"p1","entry_id":"e1","stage":"request","original_request":{"method":"GET",
    "url":"https://a.test/x","path":"/x","version":"HTTP/1.1","headers":{"Accept":"*/*"},"body":[],"timestamp":1}})";

class BreakpointBridgeTest : public ::testing::Test {
protected:
    BreakpointBridge& bridge() { return bridge_; }

    static BreakpointRule rule(const QString& id, std::optional<QString> host, bool enabled = true) {
        BreakpointRule r;
        r.id = id;
        r.name = id;
        r.isEnabled = enabled;
        r.conditions.host = std::move(host);
        return r;
    }

    static std::vector<std::string> firstArgs(const char* function) {
        std::vector<std::string> out;
        for (const auto& call : FakeCore::instance().callsTo(function)) {
            out.push_back(call.args.at(0).value_or("<NULL>"));
        }
        return out;
    }

private:
    BreakpointBridge bridge_;
};

TEST_F(BreakpointBridgeTest, InitialisationRegistersCallbacksAndForeignThreadReportsReachTheMainThread) {
    auto& core = FakeCore::instance();
    EXPECT_TRUE(core.calls().empty()) << "making the bridge leaves the core alone";
    bridge().initialise();
    ASSERT_EQ(firstArgs("ostrevo_set_breakpoint_rules_path"),
              std::vector<std::string>{QDir(testDataDir()).filePath("breakpoint_rules.json").toStdString()});
    EXPECT_TRUE(core.hasRulesChangedCallback());
    EXPECT_TRUE(core.hasActiveBreakpointsCallback());
    EXPECT_FALSE(core.hasBreakpointCallback()) << "pauses are announced once the views exist";
    bridge().announcePauses();
    ASSERT_TRUE(core.hasBreakpointCallback());

    ASSERT_TRUE(core.fireRulesChanged(std::string("[") + kRuleA + "," + kRuleB + "]"));
    ASSERT_TRUE(waitUntil([&] { return bridge().rules().size() == 2; }));
    EXPECT_EQ(bridge().rules().at(0).conditions.host, QString("a.test"));
    EXPECT_FALSE(bridge().rules().at(1).isEnabled);

    // A list that does not decode leaves the rules alone.
    ASSERT_TRUE(core.fireRulesChanged(R"([{"id":"C"}])"));
    ASSERT_TRUE(core.fireActiveBreakpoints(std::string("[") + kPausedRequest + "]"));
    ASSERT_TRUE(waitUntil([&] { return bridge().activeBreakpoints().size() == 1; }));
    EXPECT_EQ(bridge().rules().size(), 2);
    const auto state = bridge().activeBreakpoint("e1");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->id, "p1");
    EXPECT_EQ(state->stage, BreakpointState::BreakpointStage::request);
    ASSERT_TRUE(state->originalRequest);
    EXPECT_EQ(state->originalRequest->url, "https://a.test/x");

    QList<BreakpointState> announced;
    QObject context;
    QObject::connect(&bridge(), &BreakpointBridge::breakpointCreated, &context,
                     [&](const BreakpointState& paused) { announced.append(paused); });
    ASSERT_TRUE(core.fireBreakpointHit(kPausedRequest));
    ASSERT_TRUE(core.fireBreakpointHit(R"({"id":"p9","stage":"request"})")); // undecodable: not announced
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_EQ(announced.at(0).id, "p1");
    EXPECT_EQ(announced.at(0).entryId, "e1");

    // An undecodable paused list keeps the one held.
    ASSERT_TRUE(core.fireActiveBreakpoints(R"([{"id":"p2","stage":"request"}])"));
    ASSERT_TRUE(core.fireActiveBreakpoints("[]"));
    ASSERT_TRUE(waitUntil([&] { return bridge().activeBreakpoints().isEmpty(); }));
    EXPECT_EQ(announced.size(), 1);
}

TEST(BreakpointBridgeLifetime, ReportsAfterTheBridgeWentAreDroppedAndTheNextBridgeHearsLaterOnes) {
    auto& core = FakeCore::instance();
    const std::string rules = std::string("[") + kRuleA + "]";
    {
        BreakpointBridge gone;
        gone.initialise();
        ASSERT_TRUE(core.fireRulesChanged(rules)); // posted, lands after the bridge went
    }
    ASSERT_TRUE(core.fireRulesChanged(rules));
    QCoreApplication::sendPostedEvents();

    BreakpointBridge next;
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(next.rules().isEmpty());
    ASSERT_TRUE(core.fireRulesChanged(rules));
    ASSERT_TRUE(waitUntil([&] { return next.rules().size() == 1; }));
    EXPECT_EQ(next.rules().at(0).id, "A");
}

TEST_F(BreakpointBridgeTest, AddRuleSendsFieldNameFormAndWaitsForTheCore) {
    BreakpointRule r = rule("R1", QString("h.test"), false);
    r.conditions.method = QString("POST");
    bridge().replaceRules({});
    bridge().addRule(r);
    const auto sent = firstArgs("ostrevo_add_breakpoint_rule");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        json::parse(sent.at(0)),
        json::parse(R"({"id":"R1","name":"R1","isEnabled":false,"breakOnRequest":true,"breakOnResponse":false,
                  "conditions":{"method":"POST","host":"h.test"}})"));
    EXPECT_TRUE(bridge().rules().isEmpty()) << "the list changes only when the core reports back";
}

TEST_F(BreakpointBridgeTest, ReloadRulesAppliesOnANextTurnAndIgnoresBadLists) {
    bridge().replaceRules({});
    FakeCore::instance().queueReply("ostrevo_get_all_breakpoint_rules", std::string("[") + kRuleA + "]");
    bridge().reloadRules();
    EXPECT_TRUE(bridge().rules().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return bridge().rules().size() == 1; }));

    FakeCore::instance().queueReply(
        "ostrevo_get_all_breakpoint_rules",
        R"([{"id":"X","is_enabled":true,"break_on_request":true,"break_on_response":true,"conditions":{}}])");
    bridge().reloadRules();
    FakeCore::instance().queueReply("ostrevo_get_all_breakpoint_rules", std::nullopt);
    bridge().reloadRules();
    FakeCore::instance().queueReply("ostrevo_get_all_breakpoint_rules", "[]");
    bridge().reloadRules();
    ASSERT_TRUE(waitUntil([&] { return bridge().rules().isEmpty(); }));
    EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u);
}

// The rows are marked many thousand times a second: the mirrored rules are matched in memory, as the
// engine would pause, on the body the entry carries.
TEST_F(BreakpointBridgeTest, RuleMatchingReadsTheMirroredRulesWithoutAskingTheCore) {
    auto entry = [](const char* id, const char* host, const char* method, std::optional<quint16> status,
                    const QByteArray& body = {}) {
        TrafficEntry e;
        e.id = QString::fromLatin1(id);
        e.host = QString::fromLatin1(host);
        e.scheme = "https";
        e.request.method = QString::fromLatin1(method);
        e.request.path = "/v1/items";
        e.request.url = "https://" + e.host + e.request.path;
        e.request.body = body;
        if (status) {
            HttpResponse response;
            response.statusCode = *status;
            e.response = response;
        }
        return e;
    };
    BreakpointRule onHost = rule("host", QString("a.test"));
    BreakpointRule offHost = rule("off", QString("b.test"), false);
    BreakpointRule onStatus = rule("status", std::nullopt);
    onStatus.breakOnRequest = false;
    onStatus.breakOnResponse = true;
    onStatus.conditions.statusCode = 500;
    BreakpointRule onBody = rule("body", std::nullopt);
    onBody.conditions.method = QString("post");
    onBody.conditions.bodyPattern = QString("\"op\":\"Login\"");
    bridge().replaceRules({offHost, onHost, onStatus, onBody});

    const struct {
        TrafficEntry entry;
        const char* rule; // none: no rule
    } cases[] = {
        {entry("e1", "a.test", "GET", 200), "host"},
        {entry("e2", "b.test", "GET", 200), nullptr},
        {entry("e3", "b.test", "GET", 500), "status"},
        {entry("e4", "b.test", "GET", std::nullopt), nullptr},
        {entry("e5", "c.test", "POST", 200, R"({"op":"Login"})"), "body"},
        {entry("e6", "c.test", "POST", 200), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.id.toStdString());
        const std::optional<BreakpointRule> found = bridge().ruleMatching(c.entry);
        EXPECT_EQ(found ? found->id : QString(), c.rule ? QString::fromLatin1(c.rule) : QString());
    }
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_breakpoint_rule_matching_entry_id"), 0u);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_breakpoint_rule_matching_entry"), 0u);
    EXPECT_TRUE(bridge().ruleMatcher().needsBody());
}

TEST_F(BreakpointBridgeTest, HostRulesTable) {
    BreakpointRule withMethod = rule("m", QString("a.test"));
    withMethod.conditions.method = QString();
    BreakpointRule withEmptyBody = rule("eb", QString(" A.Test \n"));
    withEmptyBody.conditions.bodyPattern = QString();
    BreakpointRule withBody = rule("b", QString("a.test"));
    withBody.conditions.bodyPattern = QString("x");
    const std::pair<BreakpointRule, bool> cases[] = {
        {rule("plain", QString("a.test")), true},
        {rule("spaced", QString("  A.TEST ")), true},
        {rule("blank", QString("  ")), false},
        {rule("none", std::nullopt), false},
        {rule("other", QString("b.test")), false},
        {withMethod, false},
        {withEmptyBody, true},
        {withBody, false},
    };
    for (const auto& [r, expected] : cases) {
        EXPECT_EQ(BreakpointBridge::isHostRule(r, "a.test "), expected) << r.id.toStdString();
    }
    bridge().replaceRules({rule("off", QString("a.test"), false)});
    EXPECT_FALSE(bridge().hasHostRule("a.test")) << "a disabled host rule does not count";
    EXPECT_FALSE(bridge().hasHostRule("  "));
    bridge().replaceRules({rule("on", QString("A.test"))});
    EXPECT_TRUE(bridge().hasHostRule(" a.test"));
}

TEST_F(BreakpointBridgeTest, EnableHostBreakpointReenablesCreatesOrDoesNothing) {
    bridge().replaceRules({rule("off", QString("a.test"), false)});
    bridge().enableHostBreakpoint(" a.test ", QString("Safari"));
    auto sent = firstArgs("ostrevo_add_breakpoint_rule");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent.at(0)).at("id"), "off");
    EXPECT_EQ(json::parse(sent.at(0)).at("isEnabled"), true);

    bridge().replaceRules({rule("on", QString("a.test"))});
    bridge().enableHostBreakpoint("a.test", std::nullopt);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_add_breakpoint_rule"), 1u);

    bridge().replaceRules({});
    bridge().enableHostBreakpoint(" New.Test ", QString("  "));
    bridge().enableHostBreakpoint("x.test", QString(" Safari "));
    bridge().enableHostBreakpoint("   ", QString("Safari"));
    sent = firstArgs("ostrevo_add_breakpoint_rule");
    ASSERT_EQ(sent.size(), 3u);
    const json created = json::parse(sent.at(1));
    EXPECT_EQ(created.at("name"), "Breakpoint: New.Test");
    EXPECT_EQ(created.at("conditions"), json::parse(R"({"host":"New.Test"})"));
    EXPECT_EQ(created.at("breakOnRequest"), true);
    EXPECT_EQ(created.at("breakOnResponse"), true);
    EXPECT_EQ(created.at("id").get<std::string>().size(), 36u);
    EXPECT_EQ(json::parse(sent.at(2)).at("name"), "Safari: x.test");
}

TEST_F(BreakpointBridgeTest, RemoveHostRulesRemovesEachHostRuleInOrder) {
    BreakpointRule withUrl = rule("url", QString("a.test"));
    withUrl.conditions.urlPattern = QString("*");
    bridge().replaceRules({rule("first", QString("a.test"), false), rule("other", QString("b.test")), withUrl,
                           rule("second", QString(" A.TEST"))});
    bridge().removeHostRules("a.test");
    bridge().removeHostRules(" ");
    EXPECT_EQ(firstArgs("ostrevo_remove_breakpoint_rule"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(BreakpointBridgeTest, ResumeAndAbortSendThePausedIdAndTheMessage) {
    HttpRequest request;
    request.method = "PUT";
    request.url = "https://a.test/x";
    request.path = "/x";
    request.version = "HTTP/1.1";
    request.headers.insert("X-Edit", "1");
    request.body = "hi";
    bridge().executeRequestBreakpoint("p1", request);

    HttpResponse response;
    response.statusCode = 201;
    response.statusText = "Created";
    response.version = "HTTP/1.1";
    response.body = "ok";
    bridge().executeResponseBreakpoint("p2", response);
    bridge().abortBreakpoint("p3");

    auto& core = FakeCore::instance();
    const auto execute = core.callsTo("ostrevo_execute_breakpoint");
    ASSERT_EQ(execute.size(), 1u);
    EXPECT_EQ(execute.at(0).args.at(0), "p1");
    const json sentRequest = json::parse(execute.at(0).args.at(1).value());
    EXPECT_EQ(sentRequest.at("method"), "PUT");
    EXPECT_EQ(sentRequest.at("headers"), json::parse(R"({"X-Edit":"1"})"));
    EXPECT_EQ(sentRequest.at("body"), json::parse("[104,105]"));

    const auto executeResponse = core.callsTo("ostrevo_execute_response_breakpoint");
    ASSERT_EQ(executeResponse.size(), 1u);
    EXPECT_EQ(executeResponse.at(0).args.at(0), "p2");
    const json sentResponse = json::parse(executeResponse.at(0).args.at(1).value());
    EXPECT_EQ(sentResponse.at("status_code"), 201);
    EXPECT_EQ(sentResponse.at("status_text"), "Created");
    EXPECT_EQ(firstArgs("ostrevo_abort_breakpoint"), std::vector<std::string>{"p3"});
}

TEST_F(BreakpointBridgeTest, ImportWritesTheFileResendsThePathAndReloads) {
    bridge().replaceRules({rule("old", QString("o.test"))});
    const size_t pathsBefore = FakeCore::instance().callCount("ostrevo_set_breakpoint_rules_path");
    FakeCore::instance().setReply("ostrevo_get_all_breakpoint_rules", "[]");
    std::optional<std::optional<QString>> outcome;
    bridge().importRules({}, [&](std::optional<QString> error) { outcome = error; });
    EXPECT_EQ(readFile(BreakpointBridge::rulesFileURL()), QByteArray("[]"));
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_set_breakpoint_rules_path"), pathsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value() && bridge().rules().isEmpty(); }));
    EXPECT_FALSE(*outcome);

    BreakpointRule imported = rule("I", QString("i.test"));
    outcome.reset();
    bridge().importRules({imported}, [&](std::optional<QString> error) { outcome = error; });
    EXPECT_EQ(json::parse(readFile(BreakpointBridge::rulesFileURL()).toStdString()),
              json::array({json::parse(imported.toJsonBytes().toStdString())}));
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
}

} // namespace

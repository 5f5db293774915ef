#include "App/AppServices.h"
#include "FakePlatform.h"
#include "Scripts/ScriptBridge.h"
#include "Scripts/ScriptRuleFilter.h"
#include "Scripts/ScriptRulesManager.h"

#include "FakeCore.h"
#include "Platform/AppSupport.h"
#include "Platform/Json.h"
#include "ScriptBridgeFixture.h"
#include "Scripts/ScriptsServices.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const std::string kRequest =
    R"({"url":"https://api.test/users/7","method":"GET","headers":{"Accept":"*/*"},"body":"","extra":1})";
const std::string kResponse = R"({"statusCode":200,"headers":{"Content-Type":"text/plain"},"body":"hello"})";

class ScriptHooksTest : public ScriptBridgeFixture {
protected:
    // The hooks as the core calls them, from a thread of its own; a hook that is not registered is never
    // called, which the core treats as "unchanged".
    static std::optional<json> requestHook(const std::string& request) {
        if (!FakeCore::instance().hasRequestHook()) {
            return std::nullopt;
        }
        auto reply = FakeCore::instance().callRequestHook(request);
        return reply ? std::optional<json>(json::parse(*reply)) : std::nullopt;
    }
    static std::optional<json> responseHook(const std::string& request, const std::string& response) {
        if (!FakeCore::instance().hasResponseHook()) {
            return std::nullopt;
        }
        auto reply = FakeCore::instance().callResponseHook(request, response);
        return reply ? std::optional<json>(json::parse(*reply)) : std::nullopt;
    }
};

TEST(ScriptRulesStore, LoadsTheFileWithoutRewritingItAndSavesAfterAChange) {
    const QString path = Platform::applicationSupportFile("scripts.json");
    const QByteArray original =
        R"([{"id":"1","name":"A","isEnabled":true,"urlPattern":"*","method":null,"appliesTo":"Request & Response","scriptCode":"x"}])";
    ASSERT_TRUE(writeFile(path, original));
    AppServices app{fakePlatform()};
    auto& store = app.scripts().rules();
    ASSERT_EQ(store.rules().size(), 1);
    EXPECT_FALSE(store.rules().at(0).method);
    EXPECT_EQ(store.rules().at(0).appliesTo, ScriptRule::AppliesTo::both);
    EXPECT_EQ(readFile(path), original) << "loading writes nothing";

    ScriptRule unknown = store.rules().at(0);
    unknown.id = "nope";
    store.update(unknown);
    ScriptRule changed = store.rules().at(0);
    changed.name = "B";
    changed.method = QString("POST");
    store.update(changed);
    ASSERT_TRUE(waitUntil([&] { return readFile(path) != original; }));
    const json saved = json::parse(readFile(path).toStdString());
    EXPECT_EQ(saved, json::parse(R"([{"id":"1","name":"B","isEnabled":true,"urlPattern":"*","method":"POST",
        "appliesTo":"Request & Response","scriptCode":"x"}])"));

    store.replaceAllRules({});
    EXPECT_EQ(readFile(path), QByteArray("[]")) << "replacing every rule writes at once";
}

TEST(ScriptRuleJson, OneBadRuleFailsTheWholeFile) {
    EXPECT_FALSE(ScriptRule::listFromJson(
        R"([{"id":"1","name":"A","isEnabled":true,"urlPattern":"","appliesTo":"request","scriptCode":""}])"));
    auto ok = ScriptRule::listFromJson(
        R"([{"id":"1","name":"A","isEnabled":true,"urlPattern":"","appliesTo":"Response","scriptCode":""}])");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(json::parse(ScriptRule::listToJsonBytes(*ok).toStdString())[0].contains("method"));
}

// A registered hook makes the engine hold back whole messages, so a hook is registered only while an enabled
// rule of its phase exists.
TEST_F(ScriptHooksTest, HooksAreRegisteredOnlyWhileAnEnabledRuleOfTheirPhaseExists) {
    auto& core = FakeCore::instance();
    EXPECT_FALSE(core.hasRequestHook());
    EXPECT_FALSE(core.hasResponseHook());

    ScriptRule responseOnly =
        scriptRule("r", ScriptRule::AppliesTo::response, "function modifyResponse(q, r) { return r; }");
    manager().setRules({responseOnly});
    EXPECT_FALSE(core.hasRequestHook()) << "no rule for the request phase";
    EXPECT_TRUE(core.hasResponseHook());
    EXPECT_FALSE(requestHook(kRequest));

    ScriptRule both = scriptRule("b", ScriptRule::AppliesTo::both, "function modifyRequest(r) { return r; }");
    both.isEnabled = false;
    manager().setRules({responseOnly, both});
    EXPECT_FALSE(core.hasRequestHook()) << "a disabled rule needs no hook";

    both.isEnabled = true;
    manager().setRules({responseOnly, both});
    EXPECT_TRUE(core.hasRequestHook());
    EXPECT_TRUE(core.hasResponseHook());

    manager().setRules({});
    EXPECT_FALSE(core.hasRequestHook());
    EXPECT_FALSE(core.hasResponseHook());
}

// The engine is told which exchanges the enabled scripts could act on, so it skips the hooks for the rest.
TEST_F(ScriptHooksTest, TheEngineGetsTheEnabledScriptsPatterns) {
    auto& core = FakeCore::instance();
    const auto lastScopes = [&] {
        const auto calls = core.callsTo("ostrevo_set_script_url_patterns");
        return calls.empty() ? json() : json::parse(calls.back().args.at(0).value_or("null"));
    };
    ScriptRule api = scriptRule("a", ScriptRule::AppliesTo::request, "function modifyRequest(r) { return r; }");
    api.urlPattern = "api.example.test/*";
    api.method = "POST";
    ScriptRule any = scriptRule("b", ScriptRule::AppliesTo::both, "function modifyResponse(q, r) { return r; }");
    any.urlPattern = "";
    ScriptRule off = scriptRule("c", ScriptRule::AppliesTo::response, "function modifyResponse(q, r) { return r; }");
    off.urlPattern = "never.example.test";
    off.isEnabled = false;
    manager().setRules({api, any, off});
    EXPECT_EQ(lastScopes(), json::parse(R"([{"urlPattern":"api.example.test/*","method":"POST","appliesTo":"Request"},
                                           {"urlPattern":"","appliesTo":"Request & Response"}])"));
    const size_t sent = core.callsTo("ostrevo_set_script_url_patterns").size();
    manager().setRules({api, any, off});
    EXPECT_EQ(core.callsTo("ostrevo_set_script_url_patterns").size(), sent) << "unchanged patterns are not sent again";

    manager().setRules({});
    EXPECT_EQ(lastScopes(), json::array());
}

TEST_F(ScriptHooksTest, RequestRulesChainAndLaterFiltersSeeEarlierResults) {
    manager().setRules({
        scriptRule("1", ScriptRule::AppliesTo::request,
                   "function modifyRequest(r) { r.url = 'https://moved.test/x'; r.headers['X-One'] = '1'; "
                   "return r; }",
                   "API.test"),
        scriptRule("2", ScriptRule::AppliesTo::both,
                   "function modifyRequest(r) { r.headers['X-Two'] = '2'; return r; }", "api.test"),
        scriptRule("3", ScriptRule::AppliesTo::request,
                   "function modifyRequest(r) { r.method = 'POST'; r.body = 'b'; return r; }",
                   "*moved.test/?"),
    });
    auto reply = requestHook(kRequest);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, json::parse(R"({"url":"https://moved.test/x","method":"POST",
        "headers":{"Accept":"*/*","X-One":"1"},"body":"b"})"));
}

TEST_F(ScriptHooksTest, UntouchedReturnStillCountsAndBadHeadersKeepTheIncomingOnes) {
    manager().setRules(
        {scriptRule("1", ScriptRule::AppliesTo::request, "function modifyRequest(r) { return r; }")});
    auto same = requestHook(kRequest);
    ASSERT_TRUE(same);
    EXPECT_EQ(
        *same,
        json::parse(
            R"({"url":"https://api.test/users/7","method":"GET","headers":{"Accept":"*/*"},"body":""})"));

    manager().setRules({scriptRule("2", ScriptRule::AppliesTo::request,
                                   "function modifyRequest(r) { return { url: r.url + '?x', method: 'PUT', "
                                   "body: 7, headers: { A: 1 } }; }")});
    auto reply = requestHook(kRequest);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("url"), "https://api.test/users/7?x");
    EXPECT_EQ(reply->at("method"), "PUT");
    EXPECT_EQ(reply->at("body"), "7");
    EXPECT_EQ(reply->at("headers"), json::parse(R"({"Accept":"*/*"})"));
}

TEST_F(ScriptHooksTest, ResponseStatusConvertsLikeJavaScriptInt32) {
    const std::pair<const char*, int> cases[] = {
        {"'404'", 404}, {"200.9", 200}, {"-1.5", -1}, {"4294967297", 1}};
    int n = 0;
    for (const auto& [expression, expected] : cases) {
        manager().replaceAllRules({scriptRule(
            QString::number(++n), ScriptRule::AppliesTo::response,
            QString(
                "function modifyResponse(q, r) { r.statusCode = %1; r.headers['X-Q'] = q.method; return r; }")
                .arg(expression))});
        auto reply = responseHook(kRequest, kResponse);
        ASSERT_TRUE(reply) << expression;
        EXPECT_EQ(reply->at("statusCode"), expected) << expression;
        EXPECT_EQ(reply->at("headers").at("X-Q"), "GET");
        EXPECT_EQ(reply->at("body"), "hello");
    }
}

TEST_F(ScriptHooksTest, UnreadableHookJsonAnswersUnchanged) {
    manager().setRules(
        {scriptRule("1", ScriptRule::AppliesTo::both,
                    "function modifyRequest(r) { return r; } function modifyResponse(q, r) { return r; }")});
    EXPECT_FALSE(requestHook(R"({"url":"u","method":"GET","headers":{},"body":[1,2]})"));
    EXPECT_FALSE(requestHook(R"({"url":"u","method":"GET","headers":{"A":1},"body":""})"));
    EXPECT_FALSE(requestHook("not json"));
    EXPECT_FALSE(responseHook(kRequest, R"({"statusCode":"200","headers":{},"body":""})"));
    EXPECT_TRUE(responseHook(kRequest, kResponse));
}

TEST_F(ScriptHooksTest, ScriptErrorsAreLoggedOnceAndLaterRulesStillRun) {
    manager().setRules({
        scriptRule("bad", ScriptRule::AppliesTo::request, "function modifyRequest(r) { return r; "),
        scriptRule("throws", ScriptRule::AppliesTo::request,
                   "function modifyRequest(r) { throw new Error('boom'); }"),
        scriptRule("ok", ScriptRule::AppliesTo::request,
                   "function modifyRequest(r) { log('seen ' + r.method); console.log(1, 2); r.body = 'ok'; "
                   "return r; }"),
    });
    auto reply = requestHook(kRequest);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("body"), "ok");
    requestHook(kRequest);

    const QStringList badLines = logLines("[ScriptEngine] Rule 'Rule bad': ");
    EXPECT_EQ(badLines.size(), 1) << "a broken script is evaluated once";
    const QStringList thrown = logLines("[ScriptEngine] Rule 'Rule throws': ");
    ASSERT_EQ(thrown.size(), 2);
    EXPECT_TRUE(thrown.at(0).contains("boom"));
    EXPECT_EQ(logLines("[Script] "),
              (QStringList{"[Script] seen GET", "[Script] 1", "[Script] seen GET", "[Script] 1"}));
}

TEST_F(ScriptHooksTest, GlobalsPersistUntilTheRuleChanges) {
    ScriptRule counter =
        scriptRule("c", ScriptRule::AppliesTo::request,
                   "var calls = 0; function modifyRequest(r) { calls++; r.body = String(calls); return r; }");
    manager().setRules({counter});
    EXPECT_EQ(requestHook(kRequest)->at("body"), "1");
    EXPECT_EQ(requestHook(kRequest)->at("body"), "2");
    manager().update(counter);
    EXPECT_EQ(requestHook(kRequest)->at("body"), "1") << "an update drops the cached context";
}

TEST_F(ScriptHooksTest, MethodFilterAndMissingFunctions) {
    ScriptRule get = scriptRule("g", ScriptRule::AppliesTo::both,
                                "function modifyResponse(q, r) { r.body = 'x'; return r; }");
    get.method = QString("get");
    ScriptRule post = get;
    post.id = "p";
    post.method = QString("POST");
    post.scriptCode = "function modifyResponse(q, r) { r.body = 'post'; return r; }";
    manager().setRules({get, post});
    EXPECT_FALSE(requestHook(kRequest)) << "no modifyRequest: nothing changes";
    EXPECT_EQ(responseHook(kRequest, kResponse)->at("body"), "x");
}

TEST(ScriptUrlFilter, Table) {
    struct Case {
        const char* pattern;
        const char* url;
        bool passes;
    };
    const Case cases[] = {
        {"", "https://x/any", true},
        {"*", "https://x/any", true},
        {"API", "https://x/api/users", true},
        {"*/users/?", "https://x/users/7", true},
        {"*/users/?", "https://x/users/42", false},
        {"*users", "https://x/users/1", false},
        {"Api*", "api.test", false},
        {"a?c", "https://x/A?C", true},
        {"a?c", "https://x/abc", false},
        {"*a", "*ba", false},
        {"*a", "ba", true},
    };
    for (const auto& c : cases) {
        ScriptRule rule;
        rule.urlPattern = QString::fromUtf8(c.pattern);
        JSRequest request{QString::fromUtf8(c.url), "GET", {}, {}};
        EXPECT_EQ(ScriptRuleFilter::appliesTo(rule, request), c.passes) << c.pattern << " vs " << c.url;
    }
}

} // namespace

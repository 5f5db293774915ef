// The Send of a tab with a fake transport and the fake core's builder: what the builder receives, what is
// logged, what the tab shows, and the session tokens.
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/PostmanBuildPayload.h"
#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Execution/ScriptConfirmation.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"

#include "ApiClientTestServices.h"
#include "ApiClientTestSupport.h"
#include "FakeCore.h"
#include "FakePlatform.h"
#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QPointer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

class FakeRunner final : public CurlRunner {
public:
    void execute(const HttpRequest& request, quint64 timeoutSeconds, const QObject* context,
                 Completion completion) override {
        requests.append(request);
        timeouts.append(timeoutSeconds);
        Platform::postMain(
            [context = QPointer<const QObject>(context), completion = std::move(completion), reply = reply] {
                if (context)
                    completion(reply);
            });
    }
    QList<HttpRequest> requests;
    QList<quint64> timeouts;
    RequestResult reply = HttpResponse{200, "OK", "HTTP/1.1", {}, "{}", 1};
};

class FakeConfirmation final : public ScriptConfirmation {
public:
    Choice confirm(const QStringList& scripts) override {
        asked.append(scripts);
        return choice;
    }
    QList<QStringList> asked;
    Choice choice = Choice::run;
};

// Builds what the engine would from the payload: enabled headers, the URL, the body.
std::optional<std::string> echoBuilder(const FakeCore::Args& args) {
    const json payload = json::parse(*args[0]);
    json headers = json::object();
    for (const json& row : payload["headers"])
        if (row["isEnabled"].get<bool>())
            headers[row["key"].get<std::string>()] = row["value"];
    json body = json::array();
    for (unsigned char c : payload["body"].get<std::string>())
        body.push_back(c);
    return json{
        {"method", payload["method"]}, {"url", payload["url"]}, {"path", "/"},   {"version", "HTTP/1.1"},
        {"headers", headers},          {"body", body},          {"timestamp", 0}}
        .dump();
}

class SendPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        FakeCore::instance().reset();
        FakeCore::instance().setHandler("ostrevo_postman_build_request", echoBuilder);
        environments = std::make_unique<EnvironmentManager>(folder.path(), testSettings());
        tab = PostmanTabState::create();
        tab->setUrl("http://127.0.0.1:9/items");
    }
    void TearDown() override { EXPECT_EQ(FakeCore::instance().outstandingAllocations(), 0u); }

    std::unique_ptr<PostmanRequestWorkspace> workspace() {
        PostmanRequestWorkspace::Services services = apiClientServices(*environments, app);
        services.cookieJar = &jar;
        services.runner = &runner;
        services.scriptTrust = &trust;
        services.confirmation = &confirmation;
        return std::make_unique<PostmanRequestWorkspace>(tab, services);
    }

    // Sends and waits for the tab to settle; returns what went to standard output.
    QString send(PostmanRequestWorkspace& w) {
        StdoutCapture capture;
        w.sendRequest();
        EXPECT_TRUE(waitUntil([&] { return !tab->isExecuting(); }, 5000));
        return capture.text();
    }

    json lastPayload() const {
        const auto calls = FakeCore::instance().callsTo("ostrevo_postman_build_request");
        return calls.empty() ? json() : json::parse(*calls.back().args[0]);
    }

    void activate(const QList<EnvVariable>& variables, const QString& name = "Dev") {
        ApiEnvironment env = environments->addEnvironment(name, std::nullopt);
        env.variables = variables;
        environments->updateEnvironment(env);
        environments->setActiveEnvironment(env.id);
    }

    QString variable(const QString& name) const {
        const auto env = environments->activeVariableValues();
        return env.contains(name) ? env.value(name) : environments->globalVariableValues().value(name);
    }

    AppServices app{fakePlatform()};
    TempFolder folder;
    std::unique_ptr<EnvironmentManager> environments;
    ApiClientCookieJar jar;
    FakeRunner runner;
    ImportedScriptTrust trust;
    FakeConfirmation confirmation;
    PostmanTabRef tab;
};

TEST_F(SendPipelineTest, PayloadCarriesSubstitutedRowsAuthAndTheLogShowsTheResolution) {
    environments->setGlobals({EnvVariable::make("host", "127.0.0.1:9"), EnvVariable::make("tok", "G")});
    tab->setMethod("post");
    tab->setUrl("http://{{ host }}/v1/{{missing}}");
    tab->setHeaders({KVRow::make("X-Tok", "{{tok}}"), KVRow::make("authorization", "old", false)});
    tab->setQuery(
        {KVRow::make("key", "q"), KVRow::make("Key", "other"), KVRow::make("off", "{{tok}}", false)});
    tab->setBody("{\"t\":\"{{tok}}\"}");
    tab->setBodyType(RequestBodyType::raw);
    tab->setAuthType(AuthType::apiKeyQuery);
    tab->setAuthConfig({{"paramName", "key"}, {"paramValue", "{{tok}}"}});
    auto w = workspace();
    const QString log = send(*w);

    const json payload = lastPayload();
    EXPECT_EQ(payload["method"], "post");
    EXPECT_EQ(payload["url"], "http://127.0.0.1:9/v1/{{missing}}");
    EXPECT_EQ(payload["body"], "{\"t\":\"G\"}");
    EXPECT_EQ(payload["bodyType"], "Raw");
    ASSERT_EQ(payload["query"].size(), 3u);
    EXPECT_EQ(payload["query"][0]["key"], "Key");
    EXPECT_EQ(payload["query"][1]["key"], "off");
    EXPECT_EQ(payload["query"][1]["value"], "G");
    EXPECT_EQ(payload["query"][1]["isEnabled"], false);
    EXPECT_EQ(payload["query"][2]["key"], "key");
    EXPECT_EQ(payload["query"][2]["value"], "G");
    ASSERT_EQ(payload["headers"].size(), 2u);
    EXPECT_EQ(payload["headers"][0]["value"], "G");
    EXPECT_EQ(payload["headers"][1]["isEnabled"], false);
    EXPECT_EQ(runner.timeouts, QList<quint64>{30});

    const QStringList expected{
        "[Quenloft][API Client] picker=No Environment \u2014 named-env vars apply only when selected; "
        "Globals merge always",
        "[Quenloft][API Client] Active env keys merged now: (none)",
        "[Quenloft][API Client] Globals keys merged now: host, tok",
        "[Quenloft][API Client] base_url source: not set",
        "[Quenloft][API Client] URL raw:       http://{{ host }}/v1/{{missing}}",
        "[Quenloft][API Client] URL resolved:    http://127.0.0.1:9/v1/{{missing}}",
        "[Quenloft][API Client] substitution applied for URL",
    };
    const QStringList lines = log.split('\n');
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_EQ(tab->response()->statusCode, 200);
}

TEST_F(SendPipelineTest, UrlResolutionCases) {
    struct Case {
        QList<EnvVariable> env;
        QList<EnvVariable> globals;
        QString url;
        QString sent;
        QString lastLogLine;
    } cases[] = {
        {{EnvVariable::make("h", "env")},
         {EnvVariable::make("h", "glob")},
         "http://{{h}}/",
         "http://env/",
         "substitution applied for URL"},
        {{EnvVariable::make("h", "off", false), EnvVariable::make("h", "on"),
          EnvVariable::make("h", "later")},
         {},
         "http://{{\th }}/",
         "http://on/",
         "substitution applied for URL"},
        {{},
         {},
         "http://a/{{nope}}",
         "http://a/{{nope}}",
         "warning: URL still contains {{\u2026}} \u2014 no matching variable in Globals / active env"},
    };
    for (const Case& c : cases) {
        SetUp();
        activate(c.env);
        environments->setGlobals(c.globals);
        tab->setUrl(c.url);
        auto w = workspace();
        const QString log = send(*w);
        EXPECT_EQ(lastPayload()["url"], c.sent.toStdString());
        EXPECT_TRUE(log.contains("[Quenloft][API Client] " + c.lastLogLine + "\n")) << log.toStdString();
        EXPECT_TRUE(log.contains("picker=Dev ")) << log.toStdString();
    }
}

// What the URL field and the query rows show is what is sent: a query typed or pasted into the URL moves
// into the rows, a pair already there once.
TEST_F(SendPipelineTest, AQueryInTheUrlJoinsTheRowsOnce) {
    const auto shownRows = [](const QList<KVRow>& rows) {
        QStringList out;
        for (const KVRow& row : rows)
            if (!row.key.isEmpty() || !row.value.isEmpty())
                out << (row.isEnabled ? "" : "off:") + row.key + "=" + row.value;
        return out;
    };
    struct Case {
        const char* name;
        QList<KVRow> rows;
        QString url;
        QString shownUrl;
        QStringList shown;
        QStringList sent; // the enabled rows the builder gets
    } cases[] = {
        {"the captured pairs typed again",
         {KVRow::make("x", "1"), KVRow::make("y", "2"), KVRow()},
         "http://127.0.0.1:9/q?x=1&y=2",
         "http://127.0.0.1:9/q",
         {"x=1", "y=2"},
         {"x=1", "y=2"}},
        {"a new pair joins the others",
         {KVRow::make("x", "1"), KVRow()},
         "http://127.0.0.1:9/q?x=2&z=3",
         "http://127.0.0.1:9/q",
         {"x=1", "x=2", "z=3"},
         {"x=1", "x=2", "z=3"}},
        {"a disabled pair typed is sent",
         {KVRow::make("x", "1", false), KVRow::make("y", "2"), KVRow()},
         "http://127.0.0.1:9/q?x=1",
         "http://127.0.0.1:9/q",
         {"x=1", "y=2"},
         {"x=1", "y=2"}},
        {"encoded names and values",
         {KVRow::make("x", "1"), KVRow()},
         "http://127.0.0.1:9/q?a%20b=c%26d&flag",
         "http://127.0.0.1:9/q",
         {"x=1", "a b=c&d", "flag="},
         {"x=1", "a b=c&d", "flag="}},
        {"the fragment stays",
         {KVRow::make("x", "1"), KVRow()},
         "http://127.0.0.1:9/q?y=2#top",
         "http://127.0.0.1:9/q#top",
         {"x=1", "y=2"},
         {"x=1", "y=2"}},
        // Nothing to send twice: the URL's own query goes out as it is (a repeated capture keeps its bytes).
        {"no rows", {KVRow()}, "http://127.0.0.1:9/q?a=b+c", "http://127.0.0.1:9/q?a=b+c", {}, {}},
        {"no query", {KVRow::make("x", "1")}, "http://127.0.0.1:9/q", "http://127.0.0.1:9/q", {"x=1"}, {"x=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab->setQuery(c.rows);
        tab->setUrl(c.url);
        auto w = workspace();
        send(*w);
        EXPECT_EQ(tab->url(), c.shownUrl);
        EXPECT_EQ(shownRows(tab->query()), c.shown);
        const json payload = lastPayload();
        EXPECT_EQ(payload["url"], c.shownUrl.toStdString());
        QStringList sent;
        for (const json& row : payload["query"])
            if (row["isEnabled"].get<bool>() && !row["key"].get<std::string>().empty())
                sent << QString::fromStdString(row["key"].get<std::string>() + "=" +
                                               row["value"].get<std::string>());
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(SendPipelineTest, PreRequestScriptChangesTheUrlButNotRowsAndItsErrorsAreLogged) {
    activate({EnvVariable::make("path", "old")});
    tab->setUrl("http://h/{{path}}");
    tab->setHeaders({KVRow::make("X-P", "{{path}}")});
    tab->setPreRequestScript(
        "console.log('pre'); pm.environment.set('path', 'new'); pm.globals.set('g', '1');"
        " pm.test('ignored', function () {}); throw 'bad'");
    tab->setTestScript("console.log('post'); pm.test('ok', function () { pm.response.to.have.status(200); });"
                       "pm.test('fails', function () { pm.expect(1).to.equal(2); }); throw new Error('end')");
    auto w = workspace();
    send(*w);
    EXPECT_EQ(lastPayload()["url"], "http://h/new");
    EXPECT_EQ(lastPayload()["headers"][0]["value"], "old");
    EXPECT_EQ(variable("path"), "new");
    EXPECT_EQ(environments->globalVariableValues().value("g"), "1");
    EXPECT_EQ(tab->scriptConsoleLogs(),
              (QStringList{"pre", "[Error] bad", "[Pre-request error] bad", "post",
                           "[Error] Expected '1' to equal '2'", "[Error] Error: end",
                           "[Post-response error] Error: end"}));
    ASSERT_EQ(tab->testResults().size(), 2);
    EXPECT_TRUE(tab->testResults()[0].passed);
    EXPECT_EQ(tab->testResults()[1].error, "Expected '1' to equal '2'");
    EXPECT_EQ(tab->selectedRespTab(), 2);
    EXPECT_TRUE(tab->executionTime().has_value());
}

TEST_F(SendPipelineTest, BuilderFailuresEndTheSendWithTheirText) {
    struct Case {
        std::optional<std::string> reply;
        QString error;
    } cases[] = {
        {std::nullopt, "Failed to build request"},
        {"{\"error\":\"Bad URL here\"}", "Bad URL here"},
        {"{\"error\":\"wins\",\"method\":\"GET\",\"url\":\"u\",\"path\":\"/\",\"version\":\"HTTP/1.1\","
         "\"headers\":{},\"body\":[],\"timestamp\":0}",
         "wins"},
        {"{\"error\":5}", "Failed to parse built request"},
        {"{}", "Failed to parse built request"},
    };
    for (const Case& c : cases) {
        FakeCore::instance().queueReply("ostrevo_postman_build_request", c.reply);
        auto w = workspace();
        send(*w);
        EXPECT_EQ(tab->errorMessage(), c.error);
        EXPECT_FALSE(tab->isExecuting());
    }
    EXPECT_TRUE(runner.requests.isEmpty());
    EXPECT_EQ(FakeCore::instance().releaseErrors().size(), 0u);
}

TEST_F(SendPipelineTest, RunErrorsShowTheirDescriptionAndSkipTheTests) {
    runner.reply = RequestError::timeout();
    tab->setTestScript("console.log('never')");
    auto w = workspace();
    send(*w);
    EXPECT_EQ(tab->errorMessage(), "Request timeout");
    EXPECT_FALSE(tab->response().has_value());
    EXPECT_TRUE(tab->scriptConsoleLogs().isEmpty());
}

TEST_F(SendPipelineTest, SetVariableMatchesTrimmedNamesIgnoringCase) {
    struct Case {
        bool activeEnv;
        QList<EnvVariable> before;
        QString name;
        bool toGlobals;
        QList<QPair<QString, bool>> after; // key, enabled
        QString value;
    } cases[] = {
        {true,
         {EnvVariable::make("session_token", "a"), EnvVariable::make("x", "1"),
          EnvVariable::make(" SESSION_TOKEN ", "b")},
         "  Session_Token ",
         false,
         {{"Session_Token", true}, {"x", true}},
         "new"},
        {true, {EnvVariable::make("k", "a", false)}, "k", false, {{"k", false}}, "new"},
        {true, {}, "fresh", false, {{"fresh", true}}, "new"},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.activeEnv)
            activate(c.before);
        environments->setVariable(c.name, "new", c.toGlobals);
        const auto vars = environments->activeEnvironment()->variables;
        ASSERT_EQ(vars.size(), c.after.size());
        for (qsizetype i = 0; i < vars.size(); ++i) {
            EXPECT_EQ(vars[i].key, c.after[i].first);
            EXPECT_EQ(vars[i].isEnabled, c.after[i].second);
        }
        EXPECT_EQ(vars[0].value, c.value);
    }
    // Without an active environment, or with one that no longer exists, writes go to the globals.
    SetUp();
    environments->setVariable("g", "1", false);
    EXPECT_EQ(environments->globalVariableValues().value("g"), "1");
    activate({});
    const QUuid gone = environments->activeEnvironment()->id;
    environments->deleteEnvironment(gone);
    environments->setVariable("h", "2", false);
    EXPECT_EQ(environments->globalVariableValues().value("h"), "2");

    SetUp();
    environments->setGlobals({EnvVariable::make("base_url", "http://g")});
    EXPECT_EQ(environments->baseURLSourceDescription("No Environment"), "globals -> http://g");
    activate({EnvVariable::make("base_url", "http://e")});
    EXPECT_EQ(environments->baseURLSourceDescription("Dev"), "active environment (Dev) -> http://e");
    activate({EnvVariable::make("base_url", "")}, "Empty");
    EXPECT_EQ(environments->baseURLSourceDescription("Empty"), "globals -> http://g");

    const auto map = lastValueMap({{"A", "1"}, {"a", "2"}, {"A", "3"}});
    EXPECT_EQ(map, (QMap<QString, QString>{{"A", "3"}, {"a", "2"}}));
}

TEST_F(SendPipelineTest, SessionTokensOfOutgoingRequests) {
    const QString token20 = "abcdefghijklmnopqrst";
    struct Case {
        QString name;
        QList<EnvVariable> globals;
        AuthType auth;
        AuthConfigMap authConfig;
        QList<KVRow> headers;
        QMap<QString, QString> sent; // enabled headers that went out
        QList<QString> tabValues;    // the tab's rows afterwards
        QString sessionToken;        // "session_token" afterwards
    } cases[] = {
        {"literal bearer captured",
         {},
         AuthType::none,
         {},
         {KVRow::make("Authorization", "Bearer " + token20)},
         {{"Authorization", "Bearer " + token20}},
         {"Bearer {{session_token}}"},
         token20},
        {"seven characters stay literal",
         {},
         AuthType::none,
         {},
         {KVRow::make("token", " 1234567 ")},
         {{"token", " 1234567 "}},
         {" 1234567 "},
         ""},
        {"eight are captured",
         {},
         AuthType::none,
         {},
         {KVRow::make("token", "12345678")},
         {{"token", "12345678"}},
         {"{{session_token}}"},
         "12345678"},
        {"x-user-token literal fills session_token",
         {},
         AuthType::none,
         {},
         {KVRow::make("x-user-token", "userliteral1")},
         {{"x-user-token", "{{x_user_token}}"}},
         {"{{x_user_token}}"},
         "userliteral1"},
        {"pasted token wins over the older one",
         {EnvVariable::make("session_token", "oldtoken1")},
         AuthType::none,
         {},
         {KVRow::make("authorization", "Bearer newtoken22")},
         {{"authorization", "Bearer newtoken22"}},
         {"Bearer {{session_token}}"},
         "newtoken22"},
        {"disabled rows are left alone",
         {EnvVariable::make("session_token", "known-token")},
         AuthType::none,
         {},
         {KVRow::make("token", "literal-value", false), KVRow::make("X-ACCESS-TOKEN", "{{session_token}}")},
         {{"X-ACCESS-TOKEN", "known-token"}},
         {"literal-value", "{{session_token}}"},
         "known-token"},
        {"basic auth is sent as basic with a known token",
         {EnvVariable::make("session_token", "known-token")},
         AuthType::basicAuth,
         {{"username", "user"}, {"password", "secret-pass"}},
         {},
         {{"Authorization", "Basic dXNlcjpzZWNyZXQtcGFzcw=="}},
         {},
         "known-token"},
        {"a typed basic header is never captured",
         {},
         AuthType::none,
         {},
         {KVRow::make("Authorization", "Basic dXNlcjpzZWNyZXQtcGFzcw==")},
         {{"Authorization", "Basic dXNlcjpzZWNyZXQtcGFzcw=="}},
         {"Basic dXNlcjpzZWNyZXQtcGFzcw=="},
         ""},
        {"bearer auth gets the known token",
         {EnvVariable::make("session_token", "known-token")},
         AuthType::bearerToken,
         {{"token", "configured-token"}},
         {},
         {{"Authorization", "Bearer known-token"}},
         {},
         "known-token"},
        {"bearer auth row is not a pasted literal",
         {},
         AuthType::bearerToken,
         {{"token", "configured-token"}},
         {},
         {{"Authorization", "Bearer configured-token"}},
         {},
         ""},
        {"only a user token",
         {EnvVariable::make("x_user_token", "u-token")},
         AuthType::none,
         {},
         {KVRow::make("authorization", "Bearer {{session_token}}"),
          KVRow::make("x-user-token", "{{x_user_token}}")},
         {{"authorization", "Bearer {{session_token}}"}, {"x-user-token", "u-token"}},
         {"Bearer {{session_token}}", "{{x_user_token}}"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SetUp();
        environments->setGlobals(c.globals);
        tab->setAuthType(c.auth);
        tab->setAuthConfig(c.authConfig);
        tab->setHeaders(c.headers);
        auto w = workspace();
        const QString log = send(*w);
        ASSERT_FALSE(runner.requests.isEmpty());
        EXPECT_EQ(runner.requests.last().headers, c.sent);
        QList<QString> values;
        for (const KVRow& row : tab->headers())
            values.append(row.value);
        EXPECT_EQ(values, c.tabValues);
        EXPECT_EQ(variable("session_token"), c.sessionToken);
        // Tokens and passwords never reach the log.
        for (const QString& secret :
             {token20, QString("newtoken22"), QString("known-token"), QString("dXNlcjpzZWNyZXQtcGFzcw=="),
              QString("configured-token"), QString("12345678"), QString("u-token")})
            EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        EXPECT_TRUE(log.contains("for scope=global") ||
                    log.contains("no session token available for scope=global"));
    }
}

TEST_F(SendPipelineTest, PreviewShowsTheSchemeAndLengthOnly) {
    tab->setHeaders(
        {KVRow::make("X-Other", "1"), KVRow::make("authorization", "Bearer abcdefghijklmnopqrst")});
    auto w = workspace();
    const QString log = send(*w);
    EXPECT_TRUE(
        log.contains("[Quenloft][API Client][Session] outgoing auth header preview: Bearer <27 chars>\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains(
        "[Quenloft][API Client][Session] converted literal token header(s) to {{session_token}}"));
}

TEST_F(SendPipelineTest, ImportedScriptsAreConfirmedOnce) {
    const QString script = "pm.environment.set('ran', 'yes')";
    trust.recordImported(script);
    tab->setPreRequestScript(script);

    confirmation.choice = ScriptConfirmation::Choice::cancel;
    auto w = workspace();
    w->sendRequest();
    EXPECT_TRUE(runner.requests.isEmpty());
    EXPECT_FALSE(tab->isExecuting());

    confirmation.choice = ScriptConfirmation::Choice::sendWithoutScripts;
    send(*w);
    EXPECT_EQ(runner.requests.size(), 1);
    EXPECT_EQ(variable("ran"), "");

    confirmation.choice = ScriptConfirmation::Choice::run;
    send(*w);
    send(*w);
    EXPECT_EQ(variable("ran"), "yes");
    EXPECT_EQ(confirmation.asked.size(), 3);
    EXPECT_EQ(confirmation.asked.last(), QStringList{script});

    // A script the user wrote, or changed, runs without asking.
    tab->setPreRequestScript(script + ";");
    send(*w);
    EXPECT_EQ(confirmation.asked.size(), 3);
}

// A restart neither lets an imported script run unasked nor asks again for one the user accepted; only
// hashes of the texts are stored.
TEST(ImportedScriptTrustTest, WhatAwaitsConfirmationOutlivesARestart) {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    defaults.clearAll();
    const QString imported = "pm.globals.set('secret', 'xyzzy')";
    const QString accepted = "console.log('accepted')";
    {
        ImportedScriptTrust before(defaults);
        before.recordImported(imported);
        before.recordImported(accepted);
        before.trust(accepted);
    }
    ImportedScriptTrust after(defaults);
    EXPECT_TRUE(after.needsConfirmation(imported));
    EXPECT_FALSE(after.needsConfirmation(accepted));
    EXPECT_FALSE(
        defaults.value(ImportedScriptTrust::pendingStorageKey).toStringList().join(' ').contains("xyzzy"));
    after.trust(imported);
    EXPECT_FALSE(ImportedScriptTrust(defaults).needsConfirmation(imported));
}

TEST_F(SendPipelineTest, ACompletionAfterTheWorkspaceIsGoneIsDropped) {
    auto w = workspace();
    w->sendRequest();
    w.reset();
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(tab->isExecuting());
    EXPECT_FALSE(tab->response().has_value());
}

TEST_F(SendPipelineTest, CapturedTokenFromTheResponse) {
    HttpResponse response{200,
                          "OK",
                          "HTTP/1.1",
                          {{"x-user-token", "  "}, {"Content-Type", "application/json"}},
                          "{\"profile\":{\"userToken\":\"user-abc-123\"}}",
                          1};
    runner.reply = response;
    tab->setHeaders({KVRow::make("Authorization", "Bearer {{session_token}}")});
    auto w = workspace();
    const QString log = send(*w);
    EXPECT_TRUE(
        log.contains("[Quenloft][API Client][Session] captured token saved to env var: session_token\n"));
    // The store learns the body's user token as the session token; the blank header is passed over.
    EXPECT_EQ(variable("session_token"), "user-abc-123");
    EXPECT_EQ(variable("x_user_token"), "user-abc-123");
    EXPECT_EQ(tab->headers()[0].value, "Bearer {{session_token}}");
    EXPECT_EQ(PostmanRequestWorkspace::findUserTokenInJSON(
                  json::parse(R"([{"a":1},{"user_token":"u","sessionToken":"s"}])")),
              std::optional<QString>("s"));
    EXPECT_EQ(PostmanRequestWorkspace::findUserTokenInJSON(
                  json::parse(R"({"session_token":5,"myAuthUserTokenX":"t"})")),
              std::optional<QString>("t"));
}

} // namespace

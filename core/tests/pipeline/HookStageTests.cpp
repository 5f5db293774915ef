// Script hooks end to end: what the origin receives and the client gets when a hook answers, keeps the
// message, or is still running when the proxy stops.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"
#include "pipeline/RawHead.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

// What the hooks were handed, and a gate a hook can be held at.
struct HookLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json> requests;
    std::vector<json> responses;
    int blocked = 0;
    bool open = false;
    std::string retargetTo; // the url a retargeting hook sends to

    void reset() {
        std::lock_guard lock(mutex);
        requests.clear();
        responses.clear();
        blocked = 0;
        open = false;
        retargetTo.clear();
    }
};
HookLog hooks;

char* copyOf(const std::string& text) {
    return strdup(text.c_str());
}

char* keepRequest(const char* request) {
    std::lock_guard lock(hooks.mutex);
    hooks.requests.push_back(json::parse(request));
    return strdup(request);
}

char* keepResponse(const char*, const char* response) {
    std::lock_guard lock(hooks.mutex);
    hooks.responses.push_back(json::parse(response));
    return strdup(response);
}

char* changeRequest(const char* request) {
    auto message = json::parse(request);
    std::lock_guard lock(hooks.mutex);
    hooks.requests.push_back(message);
    message["method"] = "PUT";
    message["headers"]["X-Script"] = "request";
    message["body"] = "from the script ✓";
    if (!hooks.retargetTo.empty())
        message["url"] = hooks.retargetTo;
    return copyOf(message.dump());
}

char* changeResponse(const char*, const char* response) {
    auto message = json::parse(response);
    std::lock_guard lock(hooks.mutex);
    hooks.responses.push_back(message);
    message["statusCode"] = 201;
    message["headers"]["X-Script"] = "response";
    message["body"] = "answered by the script";
    return copyOf(message.dump());
}

char* markResponse(const char*, const char* response) {
    auto message = json::parse(response);
    std::lock_guard lock(hooks.mutex);
    hooks.responses.push_back(message);
    message["headers"]["X-Script"] = "response";
    return copyOf(message.dump());
}

char* notJson(const char*) {
    return strdup("this is not json");
}

// Holds every request whose url names /gate until the test opens the gate.
char* gatedRequest(const char* request) {
    const auto message = json::parse(request);
    std::unique_lock lock(hooks.mutex);
    hooks.requests.push_back(message);
    if (message["url"].get<std::string>().find("/gate") != std::string::npos) {
        ++hooks.blocked;
        hooks.changed.notify_all();
        hooks.changed.wait(lock, [] { return hooks.open; });
    }
    return strdup(request);
}

void openGate() {
    std::lock_guard lock(hooks.mutex);
    hooks.open = true;
    hooks.changed.notify_all();
}

bool waitBlocked(int count) {
    std::unique_lock lock(hooks.mutex);
    return hooks.changed.wait_for(lock, std::chrono::seconds(30), [&] { return hooks.blocked >= count; });
}

class HookStage : public EngineTest {
protected:
    void SetUp() override {
        hooks.reset();
        EngineTest::SetUp();
    }
    void TearDown() override {
        openGate();
        EngineTest::TearDown();
    }
};

struct HookCase {
    const char* name;
    ostrevo_script_request_hook onRequest;
    ostrevo_script_response_hook onResponse;
    std::string path;
    std::string sent;     // request body ("" sends a GET)
    std::string method;   // at the origin
    std::string atOrigin; // request body at the origin
    int status;
    std::string delivered;
    std::vector<std::pair<std::string, std::string>> atClient; // response headers (lower-cased)
};

void PrintTo(const HookCase& c, std::ostream* os) {
    *os << c.name;
}

class HookCases : public HookStage, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookCases, AnswerChangesTheMessage) {
    const auto& c = GetParam();
    OriginServer origin;
    engine->setScriptRequestHook(c.onRequest);
    engine->setScriptResponseHook(c.onResponse);
    ProxyClient client(engine->port());
    const auto result = client.request(c.sent.empty() ? "GET" : "POST", origin.base() + c.path, c.sent);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.delivered);
    EXPECT_EQ(result.headers.at("content-length"), std::to_string(c.delivered.size()));
    for (const auto& [name, value] : c.atClient)
        EXPECT_EQ(result.headers.count(name) ? result.headers.at(name) : "", value) << name;
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests().front().method, c.method);
    EXPECT_EQ(origin.requests().front().body, c.atOrigin);

    const auto entry = fullEntry(waitForEntry(c.path));
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["method"], c.method);
    EXPECT_EQ(bodyOf(entry["request"]), c.atOrigin);
    EXPECT_EQ(entry["response"]["status_code"], c.status);
    EXPECT_EQ(bodyOf(entry["response"]), c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookCases,
    ::testing::Values(HookCase{"changesBoth",
                               changeRequest,
                               changeResponse,
                               "/echo",
                               "abc",
                               "PUT",
                               "from the script ✓",
                               201,
                               "answered by the script",
                               {{"x-script", "response"}, {"content-encoding", ""}}},
                      HookCase{"unparsableAnswerKeepsTheRequest",
                               notJson,
                               nullptr,
                               "/echo",
                               "abc",
                               "POST",
                               "abc",
                               200,
                               "abc",
                               {}},
                      HookCase{"gzipBodyKeptByteForByte",
                               keepRequest,
                               keepResponse,
                               "/gzip",
                               "",
                               "GET",
                               "",
                               200,
                               ostrevo::test::gzipCompress(R"({"greeting":"hello","items":[1,2,3]})"),
                               {{"content-encoding", "gzip"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HookStage, UnchangedAnswerKeepsBinaryBodiesAndRepeatedLines) {
    OriginServer origin;
    engine->setScriptRequestHook(keepRequest);
    engine->setScriptResponseHook(keepResponse);
    // A PNG signature and bytes that are not UTF-8.
    static constexpr char kPng[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe";
    const std::string png(kPng, sizeof kPng - 1);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send("POST http://" + authority + "/echo HTTP/1.1\r\nHost: " + authority +
                          "\r\nCookie: a=1\r\nCookie: b=2\r\nContent-Length: " + std::to_string(png.size()) +
                          "\r\n\r\n" + png));
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(res.body(), png);
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests().front().body, png);
    EXPECT_EQ(headerValues(origin.requests().front().head, "Cookie"),
              (std::vector<std::string>{"a=1", "b=2"}));
    std::lock_guard lock(hooks.mutex);
    ASSERT_EQ(hooks.requests.size(), 1u);
    const auto cookie = hooks.requests.front()["headers"].value("Cookie", "");
    EXPECT_NE(cookie.find("a=1"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("b=2"), std::string::npos) << cookie;
    ASSERT_EQ(hooks.responses.size(), 1u);
}

TEST_F(HookStage, UrlChangeSendsTheRequestElsewhere) {
    OriginServer asked;
    OriginServer other;
    {
        std::lock_guard lock(hooks.mutex);
        hooks.retargetTo = other.base() + "/echo?moved=1";
    }
    engine->setScriptRequestHook(changeRequest);
    ProxyClient client(engine->port());
    const auto result = client.request("POST", asked.base() + "/echo", "abc");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "from the script ✓");
    EXPECT_TRUE(asked.requests().empty());
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests().front().target, "/echo?moved=1");
    EXPECT_EQ(headerValues(other.requests().front().head, "Host"),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(other.port())});
}

// Request edits see the request as the client sent it; response edits see it as the hook left it.
TEST_F(HookStage, RewriteFollowsTheMethodAndUrlTheHookSet) {
    OriginServer asked;
    OriginServer other;
    {
        std::lock_guard lock(hooks.mutex);
        hooks.retargetTo = other.base() + "/echo";
    }
    const auto rule = [](const std::string& id, const std::string& method, const std::string& pattern) {
        const json edit = {{"add_headers", {{{"name", "X-Rule"}, {"value", id}}}},
                           {"replace_headers", json::array()},
                           {"remove_headers", json::array()}};
        return json{{"id", id},           {"name", id},       {"is_enabled", true}, {"method", method},
                    {"url_pattern", pattern}, {"request", edit}, {"response", edit}};
    };
    const json rules = {rule("post-asked", "POST", "127.0.0.1:" + std::to_string(asked.port())),
                        rule("put-other", "PUT", "127.0.0.1:" + std::to_string(other.port()))};
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Rewrite, rules.dump().c_str()), OSTREVO_OK);
    engine->setScriptRequestHook(changeRequest);

    RawConnection conn(engine->port());
    const std::string authority = "127.0.0.1:" + std::to_string(asked.port());
    ASSERT_TRUE(conn.send("POST http://" + authority + "/echo HTTP/1.1\r\nHost: " + authority +
                          "\r\nContent-Length: 3\r\n\r\nabc"));
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    std::ostringstream head;
    head << res.base();
    EXPECT_EQ(headerValues(head.str(), "X-Rule"), std::vector<std::string>{"put-other"});
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests().front().method, "PUT");
    EXPECT_EQ(headerValues(other.requests().front().head, "X-Rule"), std::vector<std::string>{"post-asked"});
}

TEST_F(HookStage, UrlChangeToTheProxyItselfIsRefused) {
    OriginServer origin;
    {
        std::lock_guard lock(hooks.mutex);
        hooks.retargetTo = "http://127.0.0.1:" + std::to_string(engine->port()) + "/loop";
    }
    engine->setScriptRequestHook(changeRequest);
    ProxyClient client(engine->port());
    const auto result = client.request("POST", origin.base() + "/echo", "abc");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 400);
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(HookStage, BlockedHookHoldsOnlyItsOwnExchange) {
    OriginServer origin;
    engine->setScriptRequestHook(gatedRequest);
    ProxyClient held(engine->port());
    std::thread waiting([&] { held.request("GET", origin.base() + "/gate"); });
    ASSERT_TRUE(waitBlocked(1));
    OriginServer hostB;
    EXPECT_EQ(requestsFromClients(engine->port(), hostB.base() + "/hello", 4, 50), 200);
    EXPECT_EQ(hostB.requests().size(), 200u);
    EXPECT_TRUE(origin.requests().empty());
    openGate();
    waiting.join();
    EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(HookStage, MapLocalAnswerSkipsTheRequestHookAndPassesTheResponseHook) {
    OriginServer origin;
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    const auto file = dir / "payload.png";
    { std::ofstream(file, std::ios::binary) << bytes; }
    const json rule = {{"id", "m1"},
                       {"name", "mock"},
                       {"method", "GET"},
                       {"url", origin.base() + "/mocked"},
                       {"path", "/mocked"},
                       {"host", "127.0.0.1"},
                       {"matchMode", "exact"},
                       {"statusCode", 201},
                       {"contentType", "image/png"},
                       {"responseFilePath", file.string()}};
    ASSERT_EQ(engine->clearMappings(), OSTREVO_OK);
    ASSERT_EQ(engine->addMapping(rule.dump().c_str()), OSTREVO_OK);
    engine->setScriptRequestHook(keepRequest);
    engine->setScriptResponseHook(markResponse);

    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/mocked");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 201);
    EXPECT_EQ(result.reason, "Created");
    EXPECT_EQ(result.body, bytes);
    EXPECT_EQ(result.headers.at("content-type"), "image/png");
    EXPECT_EQ(result.headers.count("x-script") ? result.headers.at("x-script") : "", "response");
    EXPECT_TRUE(origin.requests().empty());
    {
        std::lock_guard lock(hooks.mutex);
        EXPECT_TRUE(hooks.requests.empty()) << "a local answer never reaches the request hook";
        EXPECT_EQ(hooks.responses.size(), 1u);
    }
    const auto entry = fullEntry(waitForEntry("/mocked"));
    EXPECT_EQ(entry.value("map_local", false), true);
    EXPECT_EQ(entry["response"]["status_code"], 201);
    EXPECT_EQ(bodyOf(entry["response"]), bytes);
    EXPECT_EQ(validateEntry(entry), "");
    engine->setScriptRequestHook(nullptr);
    engine->setScriptResponseHook(nullptr);
}

TEST_F(HookStage, StopEndsTheWaitAndRecordsIt) {
    OriginServer origin;
    engine->setScriptRequestHook(gatedRequest);
    RawConnection conn(engine->port());
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    ASSERT_TRUE(conn.send("GET http://" + authority + "/gate HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_TRUE(waitBlocked(1));
    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    EXPECT_NE(conn.ending(), "open");
    const auto entry = waitForEntry("/gate");
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Proxy stopped");
    openGate(); // the late answer is dropped
    EXPECT_TRUE(origin.requests().empty());
    // A restart gets hook threads again.
    ASSERT_EQ(engine->start(), OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/hello");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "hello world");
}

TEST_F(HookStage, LargeBodyIsStreamedWithHeaderEditsAndNoHook) {
    OriginServer origin;
    engine->setScriptResponseHook(keepResponse);
    ASSERT_EQ(engine->setRuleSet(
                  RuleSetKind::Rewrite,
                  json::array({{{"id", "w"},
                                {"name", "w"},
                                {"is_enabled", true},
                                {"url_pattern", "/bytes/"},
                                {"request",
                                 {{"add_headers", json::array()},
                                  {"replace_headers", json::array()},
                                  {"remove_headers", json::array()}}},
                                {"response",
                                 {{"add_headers", json::array({{{"name", "X-Big"}, {"value", "yes"}}})},
                                  {"replace_headers", json::array()},
                                  {"remove_headers", json::array()}}}}})
                      .dump()
                      .c_str()),
              OSTREVO_OK);
    constexpr std::size_t size = 20u << 20;
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/bytes/" + std::to_string(size));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.headers.at("x-big"), "yes");
    EXPECT_EQ(result.body.size(), size);
    EXPECT_TRUE(result.body == deterministicBytes(size));
    std::lock_guard lock(hooks.mutex);
    EXPECT_TRUE(hooks.responses.empty());
}

} // namespace

// The enabled scripts' scopes: a hook sees only the exchanges one of them could act on.
struct ScopeCase {
    const char* name;
    const char* scripts; // nullptr: none given, every exchange
    const char* method;
    std::string path;
    bool requestHook;  // the request hook was handed this request
    bool responseHook; // the response hook was handed its response
};

void PrintTo(const ScopeCase& c, std::ostream* os) {
    *os << c.name;
}

class ScopeCases : public HookStage, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeCases, HooksSeeOnlyWhatAScriptCouldActOn) {
    const auto& c = GetParam();
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::ScriptScopes, c.scripts), OSTREVO_OK);
    engine->setScriptRequestHook(keepRequest);
    engine->setScriptResponseHook(keepResponse);
    ProxyClient client(engine->port());
    const std::string sent = std::string(c.method) == "GET" ? "" : "abc";
    const auto result = client.request(c.method, origin.base() + c.path, sent);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests().front().body, sent);
    waitForEntry(c.path);
    std::lock_guard lock(hooks.mutex);
    EXPECT_EQ(hooks.requests.size(), c.requestHook ? 1u : 0u);
    EXPECT_EQ(hooks.responses.size(), c.responseHook ? 1u : 0u);
    if (c.requestHook && !hooks.requests.empty())
        EXPECT_EQ(hooks.requests.front()["url"], origin.base() + c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScopeCases,
    ::testing::Values(
        ScopeCase{"noneGivenEveryExchange", nullptr, "GET", "/echo", true, true},
        ScopeCase{"noScriptNoHook", "[]", "POST", "/echo", false, false},
        ScopeCase{"substringWithoutCase", R"([{"urlPattern":"/ECHO/Items"}])", "POST", "/echo/items", true, true},
        ScopeCase{"otherUrlSkipsBoth", R"([{"urlPattern":"/api"}])", "POST", "/echo/items", false, false},
        ScopeCase{"emptyPatternAnyUrl", R"([{"urlPattern":""}])", "GET", "/echo", true, true},
        ScopeCase{"globOverTheWholeUrl", R"([{"urlPattern":"http://127.0.0.1:*/echo/*"}])", "GET",
                  "/echo/a", true, true},
        ScopeCase{"globKeepsCase", R"([{"urlPattern":"*/ECHO/*"}])", "GET", "/echo/a", false, false},
        ScopeCase{"globQuestionMarkOneCharacter", R"([{"urlPattern":"*/echo/item?"}])", "GET", "/echo/items",
                  true, true},
        ScopeCase{"globMustReachTheEnd", R"([{"urlPattern":"*/echo"}])", "GET", "/echo/items", false, false},
        ScopeCase{"methodWithoutCase", R"([{"urlPattern":"*","method":"post"}])", "POST", "/echo", true, true},
        ScopeCase{"otherMethodSkipsBoth", R"([{"urlPattern":"*","method":"POST"}])", "GET", "/echo", false,
                  false},
        ScopeCase{"requestScriptOnly", R"([{"urlPattern":"*","appliesTo":"Request"}])", "POST", "/echo", true,
                  false},
        ScopeCase{"responseScriptOnly", R"([{"urlPattern":"*","appliesTo":"Response"}])", "POST", "/echo",
                  false, true},
        ScopeCase{"anyOfSeveral",
                  R"([{"urlPattern":"/nothing","appliesTo":"Request & Response"},{"urlPattern":"/echo"}])",
                  "POST", "/echo", true, true},
        // The app compares such characters as graphemes, without case in all of Unicode: never skipped.
        ScopeCase{"beyondAsciiMayMatch", R"([{"urlPattern":"/\u00e9cho"}])", "GET", "/echo", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HookStage, ScriptUrlPatternsRefuseJunkAndKeepWhatWasThere) {
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::ScriptScopes, R"([{"urlPattern":"/elsewhere"}])"), OSTREVO_OK);
    for (const char* junk : {"{}", "not json", R"([{"method":"GET"}])", R"([{"urlPattern":3}])",
                             R"([{"urlPattern":"*","appliesTo":"Sometimes"}])"})
        EXPECT_EQ(engine->setRuleSet(RuleSetKind::ScriptScopes, junk), OSTREVO_ERR_INVALID_ARGUMENT) << junk;
    engine->setScriptRequestHook(keepRequest);
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.request("GET", origin.base() + "/echo", "").ok);
    waitForEntry("/echo");
    {
        std::lock_guard lock(hooks.mutex);
        EXPECT_TRUE(hooks.requests.empty());
    }
    // NULL gives every exchange to the hooks again.
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::ScriptScopes, nullptr), OSTREVO_OK);
    ASSERT_TRUE(client.request("GET", origin.base() + "/echo/again", "").ok);
    std::lock_guard lock(hooks.mutex);
    EXPECT_EQ(hooks.requests.size(), 1u);
}

// The request hook may send the request elsewhere; the response then goes to the response hook by the url
// it was sent to.
TEST_F(HookStage, ResponseScopeFollowsTheUrlTheRequestWentTo) {
    OriginServer asked;
    OriginServer other;
    {
        std::lock_guard lock(hooks.mutex);
        hooks.retargetTo = other.base() + "/moved";
    }
    ASSERT_EQ(
        engine->setRuleSet(
            RuleSetKind::ScriptScopes,
            R"([{"urlPattern":"/asked","appliesTo":"Request"},{"urlPattern":"/moved","appliesTo":"Response"}])"),
        OSTREVO_OK);
    engine->setScriptRequestHook(changeRequest);
    engine->setScriptResponseHook(markResponse);
    ProxyClient client(engine->port());
    const auto result = client.request("POST", asked.base() + "/asked", "abc");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.headers.count("x-script") ? result.headers.at("x-script") : "", "response");
    ASSERT_EQ(other.requests().size(), 1u);
}

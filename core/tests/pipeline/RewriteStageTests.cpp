// Rewrite header and status edits end to end: what the origin receives, what the client gets, and the
// entry showing the request as forwarded and the response as delivered.
#include "EngineTestFixture.h"
#include "rulematch/Text.h"
#include "pipeline/RawConnection.h"
#include "pipeline/RawHead.h"

#include <sstream>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

using Values = std::vector<std::string>;

json edit(json add = json::array(), json replace = json::array(), json remove = json::array()) {
    return {{"add_headers", add}, {"replace_headers", replace}, {"remove_headers", remove}};
}

json withStatus(json edit, int status) {
    edit["status_code"] = status;
    return edit;
}

json header(const std::string& name, const std::string& value) {
    return {{"name", name}, {"value", value}};
}

json rewriteRule(const std::string& pattern, json request, json response, json extra = json::object()) {
    json rule = {{"id", "w"},          {"name", "w"},         {"is_enabled", true}, {"url_pattern", pattern},
                 {"request", request}, {"response", response}};
    rule.update(extra);
    return rule;
}

struct RewriteCase {
    const char* name;
    json rules;
    std::string path;                                      // at the origin
    std::vector<std::pair<std::string, std::string>> sent; // extra request lines from the client
    std::vector<std::pair<std::string, Values>> atOrigin;  // header → every line the origin sees
    int status;                                            // what the client gets
    std::string reason;
    std::vector<std::pair<std::string, Values>> atClient; // response header → every line
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RewriteStage : public EngineTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteStage, EditsHeadersAndStatus) {
    const auto& c = GetParam();
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Rewrite, c.rules.dump().c_str()), OSTREVO_OK);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    std::string request = "GET http://" + authority + c.path + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    for (const auto& [n, v] : c.sent)
        request += n + ": " + v + "\r\n";
    request += "\r\n";

    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(request));
    std::ostringstream wire;
    const auto res = conn.response();
    ASSERT_FALSE(conn.error()) << conn.error().message();
    wire << res.base();
    EXPECT_EQ(res.result_int(), c.status);
    EXPECT_EQ(res.reason(), c.reason);
    for (const auto& [name, values] : c.atClient)
        EXPECT_EQ(headerValues(wire.str(), name), values) << name;
    // The body still arrives whole, framed by the engine.
    if (c.path == "/hello")
        EXPECT_EQ(res.body(), "hello world");

    ASSERT_EQ(origin.requests().size(), 1u);
    const auto seen = origin.requests().front().head;
    for (const auto& [name, values] : c.atOrigin)
        EXPECT_EQ(headerValues(seen, name), values) << name;

    const auto entry = fullEntry(waitForEntry(c.path));
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["response"]["status_code"], c.status);
    EXPECT_EQ(entry["response"]["status_text"], c.reason);
    for (const auto& [name, values] : c.atOrigin) {
        const auto& headers = entry["request"]["headers"];
        bool found = false;
        for (const auto& [key, value] : headers.items())
            if (ostrevo::text::equalsIgnoringCase(key, name)) {
                found = true;
                EXPECT_EQ(value, values.empty() ? json() : json(values.front())) << name;
            }
        EXPECT_EQ(found, !values.empty()) << "the entry shows the request as forwarded: " << name;
    }
    for (const auto& [name, values] : c.atClient) {
        const auto& headers = entry["response"]["headers"];
        bool found = false;
        for (const auto& [key, value] : headers.items())
            found |= ostrevo::text::equalsIgnoringCase(key, name);
        EXPECT_EQ(found, !values.empty()) << "the entry shows the response as delivered: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteStage,
    ::testing::Values(
        RewriteCase{"requestRemoveReplaceAdd",
                    json::array({rewriteRule("/hello",
                                             edit({header("X-Add", "new"), header("x-present", "ignored")},
                                                  {header("x-replace", "one")}, {"X-REMOVE"}),
                                             edit())}),
                    "/hello",
                    {{"X-Remove", "a"}, {"X-Replace", "1"}, {"x-replace", "2"}, {"X-Present", "kept"}},
                    {{"X-Remove", {}}, {"X-Replace", {"one"}}, {"X-Add", {"new"}}, {"X-Present", {"kept"}}},
                    200,
                    "OK",
                    {}},
        RewriteCase{"responseStatusAndHeaders",
                    json::array({rewriteRule(
                        "hello", edit(),
                        withStatus(edit({header("X-Added", "yes")}, json::array(), {"Content-Type"}), 418))}),
                    "/hello",
                    {},
                    {},
                    418,
                    "I'm a teapot",
                    {{"X-Added", {"yes"}}, {"Content-Type", {}}}},
        RewriteCase{"statusOutOfRangeIsIgnored",
                    json::array({rewriteRule("hello", edit(), withStatus(edit(), 1000))}),
                    "/hello",
                    {},
                    {},
                    200,
                    "OK",
                    {}},
        RewriteCase{
            "everyMatchingRuleInOrder",
            json::array({rewriteRule("hello", edit({header("X-Order", "first")}), edit()),
                         rewriteRule("nomatch", edit({header("X-Other", "no")}), edit()),
                         rewriteRule("hello", edit(json::array(), {header("X-Order", "second")}), edit())}),
            "/hello",
            {},
            {{"X-Order", {"second"}}, {"X-Other", {}}},
            200,
            "OK",
            {}},
        RewriteCase{"methodMustMatch",
                    json::array({rewriteRule("hello", edit({header("X-Post", "yes")}), edit(),
                                             {{"method", "POST"}})}),
                    "/hello",
                    {},
                    {{"X-Post", {}}},
                    200,
                    "OK",
                    {}},
        RewriteCase{"framingHeadersStayTheEngines",
                    json::array({rewriteRule("hello", edit(),
                                             edit(json::array(), {header("Content-Length", "1")},
                                                  {"content-length"}))}),
                    "/hello",
                    {},
                    {},
                    200,
                    "OK",
                    {{"Content-Length", {"11"}}}},
        RewriteCase{"streamedResponseGetsItsHeaderEdits",
                    json::array({rewriteRule("chunked", edit(), edit({header("X-Streamed", "edited")}))}),
                    "/chunked",
                    {},
                    {},
                    200,
                    "OK",
                    {{"X-Streamed", {"edited"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, RewriteEditsAMapLocalAnswerBeforeDelivery) {
    OriginServer origin;
    const std::string url = origin.base() + "/mocked";
    ASSERT_EQ(engine->addMapping(json{{"id", "m"},
                                      {"method", "GET"},
                                      {"url", url},
                                      {"path", "/mocked"},
                                      {"host", "127.0.0.1"},
                                      {"statusCode", 200},
                                      {"contentType", "text/plain"},
                                      {"responseBody", "local"}}
                                     .dump()
                                     .c_str()),
              OSTREVO_OK);
    ASSERT_EQ(engine->setRuleSet(
                  RuleSetKind::Rewrite,
                  json::array({rewriteRule("mocked", edit({header("X-Request", "no")}),
                                           {{"add_headers", json::array({header("X-Rewritten", "yes")})},
                                            {"replace_headers", json::array()},
                                            {"remove_headers", json::array()},
                                            {"status_code", 202}})})
                      .dump()
                      .c_str()),
              OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request("GET", url);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 202);
    EXPECT_EQ(result.headers.at("x-rewritten"), "yes");
    EXPECT_EQ(result.body, "local");
    EXPECT_TRUE(origin.requests().empty());
    const auto entry = waitForEntry("/mocked");
    EXPECT_EQ(entry.value("map_local", false), true);
    EXPECT_EQ(entry["response"]["status_code"], 202);
    EXPECT_EQ(entry["response"]["headers"]["X-Rewritten"], "yes");
    EXPECT_FALSE(entry["request"]["headers"].contains("X-Request"))
        << "Map Local answers before request edits";
}

} // namespace

namespace {

TEST_F(EngineTest, ResponseStagesKeepTheOriginConnectionForTheNextRequest) {
    OriginServer origin;
    ASSERT_EQ(
        engine->setRuleSet(
            RuleSetKind::Rewrite,
            json::array({rewriteRule("hello", edit(), edit({header("X-Seen", "yes")}))}).dump().c_str()),
        OSTREVO_OK);
    ProxyClient client(engine->port());
    for (int i = 0; i < 3; ++i) {
        const auto result = client.request("GET", origin.base() + "/hello");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.headers.at("x-seen"), "yes");
        EXPECT_EQ(result.body, "hello world");
    }
    EXPECT_EQ(origin.requests().size(), 3u);
    EXPECT_EQ(origin.connectionsAccepted(), 1);
}

} // namespace

namespace {

TEST_F(EngineTest, WebSocketUpgradeGetsRequestEditsButItsSwitchIsDeliveredAsReceived) {
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Rewrite,
                                 json::array({rewriteRule("/ws", edit({header("X-Edited", "yes")}),
                                                          withStatus(edit({header("X-Added", "no")}), 200))})
                                     .dump()
                                     .c_str()),
              OSTREVO_OK);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    RawConnection conn(engine->port());
    ASSERT_TRUE(
        conn.send("GET http://" + authority + "/ws HTTP/1.1\r\nHost: " + authority +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    const auto res = conn.response(true);
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(res.result_int(), 101);
    EXPECT_EQ(res.count("X-Added"), 0u);
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(headerValues(origin.requests().front().head, "X-Edited"), Values{"yes"});
}

} // namespace

namespace {

json bodyEdit(const std::string& mode, const std::string& replaceWith, const std::string& find = "") {
    json body = {{"mode", mode}, {"replace_with", replaceWith}};
    if (!find.empty())
        body["find"] = find;
    return body;
}

json withBody(json edit, json body) {
    edit["body"] = std::move(body);
    return edit;
}

struct BodyCase {
    const char* name;
    json rules;
    std::string path;
    std::string sent;         // request body from the client
    std::string atOrigin;     // request body the origin receives
    int status;               // what the client gets
    std::string delivered;    // response body the client gets
    std::string contentType;  // Content-Type the client gets
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

class RewriteBody : public EngineTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RewriteBody, EditsTheDecodedBodyAndFramesItAgain) {
    const auto& c = GetParam();
    OriginServer origin;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Rewrite, c.rules.dump().c_str()), OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request(c.sent.empty() ? "GET" : "POST", origin.base() + c.path, c.sent);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body, c.delivered);
    EXPECT_EQ(result.headers.count("content-encoding"), 0u);
    EXPECT_EQ(result.headers.at("content-length"), std::to_string(c.delivered.size()));
    EXPECT_EQ(result.headers.at("content-type"), c.contentType);
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests().front().body, c.atOrigin);
    if (!c.atOrigin.empty())
        EXPECT_EQ(headerValues(origin.requests().front().head, "Content-Length"),
                  Values{std::to_string(c.atOrigin.size())});

    const auto entry = fullEntry(waitForEntry(c.path));
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(bodyOf(entry["request"]), c.atOrigin);
    EXPECT_EQ(bodyOf(entry["response"]), c.delivered);
    EXPECT_EQ(entry["response"]["status_code"], c.status);
}

// Bodies read whole and edited go out in one write each way; one larger than a socket takes at once is sent
// in parts and arrives complete and in order.
TEST_F(EngineTest, EditedBodyLargerThanASocketTakesAtOnceArrivesWhole) {
    OriginServer origin;
    const auto rules = json::array({rewriteRule("/echo", withBody(edit(), bodyEdit("append", "-more")),
                                                withBody(edit(), bodyEdit("prepend", ">")))});
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Rewrite, rules.dump().c_str()), OSTREVO_OK);
    // Numbered lines: text the edits keep as it is, where a part sent twice or skipped shows.
    std::string sent;
    for (std::size_t line = 0; sent.size() < (12u << 20); ++line)
        sent += std::to_string(line) + "\n";
    ProxyClient client(engine->port());
    const auto result = client.request("POST", origin.base() + "/echo", sent);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(origin.requests().size(), 1u);
    const std::string atOrigin = origin.requests().front().body;
    EXPECT_TRUE(atOrigin == sent + "-more") << atOrigin.size() << " bytes at the origin";
    EXPECT_TRUE(result.body == ">" + sent + "-more") << result.body.size() << " bytes delivered";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteBody,
    ::testing::Values(
        BodyCase{"gzipResponseFindAndReplace",
                 json::array({rewriteRule(
                     "/gzip", edit(),
                     withBody(withStatus(edit({header("Content-Type", "text/plain")}), 418),
                              bodyEdit("findAndReplace", "bonjour", "hello")))}),
                 "/gzip",
                 "",
                 "",
                 418,
                 R"({"greeting":"bonjour","items":[1,2,3]})",
                 "application/json"},
        BodyCase{"requestAppendThenResponsePrepend",
                 json::array({rewriteRule("/echo", withBody(edit(), bodyEdit("append", "-more")),
                                          withBody(edit(), bodyEdit("prepend", ">"))),
                              rewriteRule("/echo", withBody(edit(), bodyEdit("findAndReplace", "B", "b")),
                                          edit())}),
                 "/echo",
                 "abc",
                 "aBc-more",
                 200,
                 ">aBc-more",
                 "application/octet-stream"},
        BodyCase{"replaceWholeBody",
                 json::array({rewriteRule("/hello", edit(), withBody(edit(), bodyEdit("replace", "{}")))}),
                 "/hello",
                 "",
                 "",
                 200,
                 "{}",
                 "text/plain"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

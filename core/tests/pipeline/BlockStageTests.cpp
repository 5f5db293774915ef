// Block rules end to end: the answer or reset on the wire, the origin never reached, nothing recorded,
// and a keep-alive connection that goes on serving the next request.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct BlockCase {
    const char* name;
    std::string action;  // the rule's "action" object
    std::string method;  // rule method, "" for none
    std::string request; // raw bytes; "{origin}" stands for the origin's authority
    int status;          // expected answer; 0 = connection reset
    bool keptAlive = true;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class BlockStage : public EngineTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockStage, AnswersOrResetsWithoutForwardingOrRecording) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    json rule = {{"id", "b1"},
                 {"name", "block"},
                 {"is_enabled", true},
                 {"url_pattern", "blocked"},
                 {"action", json::parse(c.action)}};
    if (!c.method.empty())
        rule["method"] = c.method;
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Block, json::array({rule}).dump().c_str()), OSTREVO_OK);

    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(replaced(c.request, "{origin}", authority)));
    if (c.status == 0) {
        EXPECT_EQ(conn.ending(), "reset");
    } else {
        const auto res = conn.response();
        ASSERT_FALSE(conn.error()) << conn.error().message();
        EXPECT_EQ(res.result_int(), c.status);
        EXPECT_EQ(res[boost::beast::http::field::content_length], "0");
        EXPECT_EQ(res.body(), "");
        if (c.keptAlive) {
            // The next request on the same connection is read as a request of its own.
            ASSERT_TRUE(
                conn.send("GET http://" + authority + "/hello HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
            const auto next = conn.response();
            ASSERT_FALSE(conn.error()) << conn.error().message();
            EXPECT_EQ(next.result_int(), 200);
            EXPECT_EQ(next.body(), "hello world");
        } else {
            EXPECT_EQ(conn.ending(), "closed");
        }
    }

    for (const auto& r : origin.requests())
        EXPECT_EQ(r.target, "/hello") << "a blocked request reached the origin";
    if (c.keptAlive && c.status != 0)
        waitForEntry("/hello");
    engine->drainNotifications();
    for (const auto& e : snapshot())
        EXPECT_EQ(e["request"]["url"].get<std::string>().find("blocked"), std::string::npos)
            << "blocked requests are never recorded: " << e.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockStage,
    ::testing::Values(
        BlockCase{"statusCode", R"({"type":"statusCode","code":418})", "",
                  "GET http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\n\r\n", 418},
        BlockCase{"codeBelow200Becomes403", R"({"type":"statusCode","code":99})", "",
                  "GET http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\n\r\n", 403},
        BlockCase{"codeAbove999Becomes403", R"({"type":"statusCode","code":70000})", "",
                  "GET http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\n\r\n", 403},
        BlockCase{"methodMatchesWithoutCase", R"({"type":"statusCode","code":451})", "get",
                  "GET http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\n\r\n", 451},
        BlockCase{"bodyIsReadNotTakenForTheNextRequest", R"({"type":"statusCode","code":403})", "",
                  "POST http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\nContent-Length: 31\r\n\r\n"
                  "GET /evil HTTP/1.1\r\nHost: x\r\n\r\n",
                  403},
        BlockCase{
            "chunkedBodyIsReadToo", R"({"type":"statusCode","code":403})", "",
            "POST http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n0\r\n\r\n",
            403},
        BlockCase{"clientAwaitingContinueIsClosed", R"({"type":"statusCode","code":403})", "",
                  "POST http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\nExpect: 100-continue\r\n"
                  "Content-Length: 5\r\n\r\n",
                  403, false},
        BlockCase{"networkError", R"({"type":"networkError"})", "",
                  "GET http://{origin}/blocked HTTP/1.1\r\nHost: {origin}\r\n\r\n", 0},
        BlockCase{"connectNetworkError", R"({"type":"networkError"})", "",
                  "CONNECT blocked.test:443 HTTP/1.1\r\nHost: blocked.test:443\r\n\r\n", 0},
        BlockCase{"connectRefusedWithoutTunnel", R"({"type":"statusCode","code":403})", "",
                  "CONNECT blocked.test:443 HTTP/1.1\r\nHost: blocked.test:443\r\n\r\n", 403, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, BlockRuleForAnotherMethodLetsTheRequestThrough) {
    OriginServer origin;
    ASSERT_EQ(
        engine->setRuleSet(
            RuleSetKind::Block,
            R"([{"id":"b","name":"b","is_enabled":true,"url_pattern":"hello","method":"POST","action":{"type":"networkError"}},
                      {"id":"c","name":"c","is_enabled":false,"url_pattern":"hello","action":{"type":"networkError"}}])"),
        OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/hello");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, "hello world");
    const auto entry = waitForEntry("/hello");
    EXPECT_EQ(entry["response"]["status_code"], 200);
}

// A pattern written as host:port + path, as the address bar shows it, blocks that origin's paths.
TEST_F(EngineTest, BlockPatternNamingThePortMatchesThatOrigin) {
    OriginServer origin;
    const std::string authority = origin.base().substr(std::string("http://").size());
    const json rules = json::array({{{"id", "b"},
                                     {"name", "b"},
                                     {"is_enabled", true},
                                     {"url_pattern", authority + "/s?0*"},
                                     {"action", {{"type", "statusCode"}, {"code", 418}}}}});
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::Block, rules.dump().c_str()), OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto blocked = client.request("GET", origin.base() + "/s404");
    ASSERT_TRUE(blocked.ok) << blocked.error;
    EXPECT_EQ(blocked.status, 418);
    const auto passed = client.request("GET", origin.base() + "/s123");
    ASSERT_TRUE(passed.ok) << passed.error;
    EXPECT_NE(passed.status, 418);
}

} // namespace

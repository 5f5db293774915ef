// Map Remote end to end: which origin gets the request, what it sees of it, and what the entry shows.
#include "EngineTestFixture.h"
#include "pipeline/RawHead.h"

#include <map>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [from, to] : values)
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// The first value of name in a raw head, "" when it has none.
std::string headerLine(const std::string& head, const std::string& name) {
    const auto values = headerValues(head, name);
    return values.empty() ? std::string() : values.front();
}

// Placeholders: {first} and {second} are the two origins' ports, {proxy} the engine's.
struct MapRemoteCase {
    const char* name;
    std::string rules;     // the rule array
    std::string url;       // absolute-form request
    int reached;           // 1 or 2: the origin that gets the request; 0: none
    std::string target;    // what that origin sees as the request target
    std::string host;      // and as Host
    std::string entryUrl;  // the entry's url
    std::string entryHost; // the entry's host
};

void PrintTo(const MapRemoteCase& c, std::ostream* os) {
    *os << c.name;
}

std::string rule(const std::string& source, const std::string& scheme, const std::string& host,
                 const std::string& port, bool enabled = true) {
    return std::string(R"({"id":"r","enabled":)") + (enabled ? "true" : "false") + R"(,"sourcePattern":")" +
           source + R"(","destinationScheme":")" + scheme + R"(","destinationHost":")" + host + "\"" +
           (port.empty() ? "" : ",\"destinationPort\":" + port) + "}";
}

class MapRemoteStage : public EngineTest, public ::testing::WithParamInterface<MapRemoteCase> {};

TEST_P(MapRemoteStage, RetargetsToTheDestination) {
    const auto& c = GetParam();
    OriginServer first;
    OriginServer second;
    const std::map<std::string, std::string> values{{"{first}", std::to_string(first.port())},
                                                    {"{second}", std::to_string(second.port())},
                                                    {"{proxy}", std::to_string(engine->port())}};
    ASSERT_EQ(engine->setRuleSet(RuleSetKind::MapRemote, replaced(c.rules, values).c_str()), OSTREVO_OK);

    ProxyClient client(engine->port());
    const std::string url = replaced(c.url, values);
    const auto result = client.request("GET", url);
    ASSERT_TRUE(result.ok) << result.error;

    const auto entry = waitForEntry(replaced(c.entryUrl, values).substr(7));
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(validateEntry(entry), "");
    EXPECT_EQ(entry["request"]["url"], replaced(c.entryUrl, values));
    EXPECT_EQ(entry["host"], c.entryHost);
    if (c.reached == 0) {
        EXPECT_EQ(result.status, 400);
        EXPECT_EQ(result.body, "Quenloft: this request is addressed to the proxy itself");
        EXPECT_EQ(entry["response"]["status_code"], 400);
        EXPECT_TRUE(first.requests().empty());
        EXPECT_TRUE(second.requests().empty());
        return;
    }
    const auto& reached = c.reached == 1 ? first : second;
    const auto& other = c.reached == 1 ? second : first;
    ASSERT_EQ(reached.requests().size(), 1u);
    EXPECT_TRUE(other.requests().empty());
    const auto seen = reached.requests().front();
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(headerLine(seen.head, "Host"), replaced(c.host, values));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapRemoteStage,
    ::testing::Values(
        MapRemoteCase{"subdomainGlobToTheSecondOrigin",
                      "[" + rule("*.example.test", "http", "127.0.0.1", "{second}") + "]",
                      "http://api.example.test/p?q=1", 2, "/p?q=1", "127.0.0.1:{second}",
                      "http://127.0.0.1:{second}/p?q=1", "api.example.test"},
        MapRemoteCase{"sourcePortRestricts",
                      "[" + rule("127.0.0.1:1", "http", "127.0.0.1", "{second}") + "," +
                          rule("http://127.0.0.1:{first}/ignored/path", "HTTP", "127.0.0.1", "{second}") +
                          "]",
                      "http://127.0.0.1:{first}/hello", 2, "/hello", "127.0.0.1:{second}",
                      "http://127.0.0.1:{second}/hello", "127.0.0.1"},
        MapRemoteCase{"sourceSchemeRestricts",
                      "[" + rule("https://127.0.0.1", "http", "127.0.0.1", "{second}") + "]",
                      "http://127.0.0.1:{first}/hello", 1, "/hello", "127.0.0.1:{first}",
                      "http://127.0.0.1:{first}/hello", "127.0.0.1"},
        MapRemoteCase{"otherDestinationSchemeIsIgnored",
                      "[" + rule("127.0.0.1", "ftp", "127.0.0.1", "{second}") + "]",
                      "http://127.0.0.1:{first}/hello", 1, "/hello", "127.0.0.1:{first}",
                      "http://127.0.0.1:{first}/hello", "127.0.0.1"},
        MapRemoteCase{"portOutOfRangeIsIgnored", "[" + rule("127.0.0.1", "http", "127.0.0.1", "70000") + "]",
                      "http://127.0.0.1:{first}/hello", 1, "/hello", "127.0.0.1:{first}",
                      "http://127.0.0.1:{first}/hello", "127.0.0.1"},
        MapRemoteCase{"disabledRuleIsIgnored",
                      "[" + rule("127.0.0.1", "http", "127.0.0.1", "{second}", false) + "]",
                      "http://127.0.0.1:{first}/hello", 1, "/hello", "127.0.0.1:{first}",
                      "http://127.0.0.1:{first}/hello", "127.0.0.1"},
        MapRemoteCase{"retargetAtTheProxyItselfIsRefused",
                      "[" + rule("loop.example.test", "http", "127.0.0.1", "{proxy}") + "]",
                      "http://loop.example.test/x", 0, "", "", "http://127.0.0.1:{proxy}/x",
                      "loop.example.test"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, MapRemoteInsideAnInterceptedTunnelVerifiesTheNewHostAndRewritesHost) {
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["api.example.test"]})"), OSTREVO_OK);
    OriginServer origin(true);
    ASSERT_EQ(engine->setRuleSet(
                  RuleSetKind::MapRemote,
                  ("[" + rule("api.example.test", "https", "localhost", std::to_string(origin.port())) + "]")
                      .c_str()),
              OSTREVO_OK);
    const auto caPem = engine->caCertificate();
    ASSERT_TRUE(caPem.has_value());
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("api.example.test", 443, *caPem, &error)) << error;
    const auto result = client.requestInTunnel("GET", "/hello?x=1", "api.example.test");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "hello world");
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests().front().target, "/hello?x=1");
    EXPECT_EQ(headerLine(origin.requests().front().head, "Host"),
              "localhost:" + std::to_string(origin.port()));

    const std::string destination = "https://localhost:" + std::to_string(origin.port()) + "/hello?x=1";
    const auto entry = waitForEntry(destination);
    EXPECT_EQ(entry["request"]["url"], destination);
    EXPECT_EQ(entry["host"], "api.example.test");
    EXPECT_EQ(entry["request"]["headers"]["Host"], "localhost:" + std::to_string(origin.port()));
}

TEST_F(EngineTest, MapRemoteToAnUntrustedHostFailsVerification) {
    // The engine trusts no test anchor here: the destination's certificate must not verify.
    engine.reset();
    engine = startEngine(dir, false);
    OriginServer origin(true);
    ASSERT_EQ(
        engine->setRuleSet(
            RuleSetKind::MapRemote,
            ("[" + rule("mapped.example.test", "https", "localhost", std::to_string(origin.port())) + "]")
                .c_str()),
        OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request("GET", "http://mapped.example.test/hello");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 502);
    EXPECT_TRUE(result.body.starts_with("Quenloft: TLS")) << result.body;
    EXPECT_NE(result.body.find("localhost"), std::string::npos) << result.body;
    EXPECT_TRUE(origin.requests().empty());
}

} // namespace

namespace {

TEST_F(EngineTest, MapRemoteNeverReusesTheConnectionToTheOriginalTarget) {
    OriginServer first;
    OriginServer second;
    ProxyClient client(engine->port());
    const auto direct = client.request("GET", first.base() + "/hello");
    ASSERT_TRUE(direct.ok) << direct.error;
    // Same client connection, same origin asked for: the kept upstream connection belongs to the old target.
    ASSERT_EQ(
        engine->setRuleSet(RuleSetKind::MapRemote, ("[" +
                                                    rule("127.0.0.1:" + std::to_string(first.port()), "http",
                                                         "127.0.0.1", std::to_string(second.port())) +
                                                    "]")
                                                       .c_str()),
        OSTREVO_OK);
    const auto mapped = client.request("GET", first.base() + "/head");
    ASSERT_TRUE(mapped.ok) << mapped.error;
    EXPECT_EQ(mapped.status, 200);
    ASSERT_EQ(first.requests().size(), 1u);
    ASSERT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(second.requests().front().target, "/head");
    EXPECT_EQ(headerLine(second.requests().front().head, "Host"),
              "127.0.0.1:" + std::to_string(second.port()));
}

} // namespace

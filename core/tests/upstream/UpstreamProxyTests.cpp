// Through a real engine to an upstream proxy (a second engine): plain requests, tunnels, an unreachable one.
#include "EngineTestFixture.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

TEST_F(EngineTest, UpstreamProxyCarriesPlainRequests) {
    OriginServer origin;
    const auto upstreamDir = makeTempDir("upstream");
    auto upstream = startEngine(upstreamDir);
    const std::string config = R"({"enabled":true,"host":"127.0.0.1","port":)" +
                               std::to_string(upstream->port()) +
                               R"(,"username":"u","password":"p","bypassHosts":"localhost, ::1"})";
    ASSERT_EQ(engine->setUpstreamProxy(config.c_str()), OSTREVO_OK);

    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/head");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.status, 200);
    const auto seenUpstream = nlohmann::json::parse(upstream->filteredTraffic());
    ASSERT_EQ(seenUpstream.size(), 1u);
    EXPECT_EQ(seenUpstream[0]["request"]["headers"]["Proxy-Authorization"], "Basic dTpw");
    EXPECT_EQ(result.body.find("Proxy-Authorization"), std::string::npos)
        << "credentials stop at the upstream proxy";

    // Junk is no upstream at all.
    EXPECT_EQ(engine->setUpstreamProxy(
                  R"({"enabled":true,"host":"  ","port":8080,"username":"","password":"","bypassHosts":""})"),
              OSTREVO_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(client.request("GET", origin.base() + "/hello").body, "hello world");
    EXPECT_EQ(nlohmann::json::parse(upstream->filteredTraffic()).size(), 1u);
    upstream.reset();
    std::filesystem::remove_all(upstreamDir);
}

TEST_F(EngineTest, UpstreamProxyCarriesTunnelsThroughItsOwnConnect) {
    OriginServer origin(true);
    const auto upstreamDir = makeTempDir("upstream-tunnel");
    auto upstream = startEngine(upstreamDir);
    const std::string config = R"({"enabled":true,"host":"127.0.0.1","port":)" +
                               std::to_string(upstream->port()) +
                               R"(,"username":"","password":"","bypassHosts":""})";
    ASSERT_EQ(engine->setUpstreamProxy(config.c_str()), OSTREVO_OK);
    ProxyClient client(engine->port());
    std::string error;
    ASSERT_TRUE(client.connectTls("localhost", origin.port(), TestPki::shared().caCertPem, &error)) << error;
    EXPECT_EQ(client.requestInTunnel("GET", "/hello", "localhost:" + std::to_string(origin.port())).body,
              "hello world");
    const auto seen = waitForSnapshot([&] { return upstream->filteredTraffic(); },
                                      [](const json& l) { return l.size() == 1; });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["request"]["method"], "CONNECT");
    EXPECT_EQ(seen[0]["request"]["path"], "localhost:" + std::to_string(origin.port()));
    upstream.reset();
    std::filesystem::remove_all(upstreamDir);
}

TEST_F(EngineTest, UnreachableUpstreamProxyIsNamedInThe502) {
    OriginServer origin;
    std::uint16_t freePort;
    {
        OriginServer temp;
        freePort = temp.port();
    }
    const std::string config = R"({"enabled":true,"host":"127.0.0.1","port":)" + std::to_string(freePort) +
                               R"(,"username":"u","password":"secret","bypassHosts":""})";
    ASSERT_EQ(engine->setUpstreamProxy(config.c_str()), OSTREVO_OK);
    ProxyClient client(engine->port());
    const auto result = client.request("GET", origin.base() + "/hello");
    EXPECT_EQ(result.status, 502);
    EXPECT_EQ(
        result.body.rfind("Quenloft: upstream proxy 127.0.0.1:" + std::to_string(freePort) + " failed: ", 0),
        0u)
        << result.body;
    EXPECT_EQ(result.body.find("secret"), std::string::npos);
}

} // namespace

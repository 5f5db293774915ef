// Latency end to end, for plain requests and CONNECT: the answer comes no sooner than the configured
// delay (a lower bound only), and stop releases a waiting exchange.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct LatencyCase {
    const char* name;
    std::string request; // "{origin}" stands for the origin's authority
    int status;
};

void PrintTo(const LatencyCase& c, std::ostream* os) {
    *os << c.name;
}

class LatencyStage : public EngineTest, public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyStage, WaitsBeforeGoingOn) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    engine->setNetworkLatencyMs(300);
    RawConnection conn(engine->port());
    std::string request = c.request;
    for (auto at = request.find("{origin}"); at != std::string::npos; at = request.find("{origin}"))
        request.replace(at, 8, authority);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send(request));
    const auto res = conn.response(true); // neither answer has a body to read
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    EXPECT_EQ(res.result_int(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LatencyStage,
    ::testing::Values(LatencyCase{"plain", "HEAD http://{origin}/hello HTTP/1.1\r\nHost: {origin}\r\n\r\n",
                                  200},
                      LatencyCase{"connect", "CONNECT {origin} HTTP/1.1\r\nHost: {origin}\r\n\r\n", 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, StopReleasesAnExchangeWaitingOutItsLatency) {
    OriginServer origin;
    engine->setNetworkLatencyMs(60000);
    ProxyClient client(engine->port());
    ASSERT_TRUE(client.sendRaw("GET " + origin.base() + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    waitForEntry("/hello", [](const json& e) { return !e.contains("response"); });
    ASSERT_EQ(engine->stop(), OSTREVO_OK);
    EXPECT_TRUE(client.closedByPeer());
    const auto entry = waitForEntry("/hello");
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Proxy stopped");
    EXPECT_TRUE(origin.requests().empty());
}

} // namespace

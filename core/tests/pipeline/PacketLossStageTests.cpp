// Packet loss end to end, for plain requests and CONNECT: the connection closes with no answer, the
// origin sees nothing, and the entry says the request was dropped.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct LossCase {
    const char* name;
    std::string request; // "{origin}" stands for the origin's authority
    std::string entryUrl;
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class PacketLossStage : public EngineTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(PacketLossStage, DropsAndRecords) {
    const auto& c = GetParam();
    OriginServer origin;
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    engine->setPacketLossPercent(100);
    RawConnection conn(engine->port());
    std::string request = c.request;
    for (auto at = request.find("{origin}"); at != std::string::npos; at = request.find("{origin}"))
        request.replace(at, 8, authority);
    ASSERT_TRUE(conn.send(request));
    EXPECT_EQ(conn.ending(), "closed");
    EXPECT_TRUE(origin.requests().empty());
    EXPECT_EQ(origin.connectionsAccepted(), 0);
    std::string url = c.entryUrl;
    url.replace(url.find("{origin}"), 8, authority);
    const auto entry = waitForEntry(url);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["request"]["url"], url);
    EXPECT_EQ(entry["response"]["status_code"], 0);
    EXPECT_EQ(entry["response"]["status_text"], "Dropped (simulated packet loss)");
    EXPECT_EQ(validateEntry(entry), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketLossStage,
    ::testing::Values(LossCase{"plain", "GET http://{origin}/hello HTTP/1.1\r\nHost: {origin}\r\n\r\n",
                               "http://{origin}/hello"},
                      LossCase{"connect", "CONNECT {origin} HTTP/1.1\r\nHost: {origin}\r\n\r\n", "{origin}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Throttling is read once per exchange: a change reaches the next request of a connection already open,
// and one that ends the loss lets the following request through again.
TEST_F(EngineTest, LossChangeTakesEffectOnTheNextRequestOfAnOpenConnection) {
    OriginServer origin;
    const std::string request = "GET " + origin.base() +
                                "/hello HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                                "\r\n\r\n";
    RawConnection kept(engine->port());
    ASSERT_TRUE(kept.send(request));
    EXPECT_EQ(kept.response().result_int(), 200);
    engine->setPacketLossPercent(100);
    ASSERT_TRUE(kept.send(request));
    EXPECT_EQ(kept.ending(), "closed");
    EXPECT_EQ(origin.requests().size(), 1u);

    engine->setPacketLossPercent(0);
    RawConnection next(engine->port());
    ASSERT_TRUE(next.send(request));
    EXPECT_EQ(next.response().result_int(), 200);
    ASSERT_TRUE(next.send(request));
    EXPECT_EQ(next.response().result_int(), 200);
    EXPECT_EQ(origin.requests().size(), 3u);
}

} // namespace

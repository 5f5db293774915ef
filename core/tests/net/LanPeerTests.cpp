// A device elsewhere on the network may use the proxy, but not to reach this computer's loopback-only
// services: plain requests, CONNECT and WebSocket upgrades get 403, except where the user's own Map Remote
// or Map Local rule sends them there. Clients on this computer are unaffected.
#include "EngineTestFixture.h"
#include "pipeline/RawConnection.h"

#include <gtest/gtest.h>

using ostrevo::core::rules::RuleSetKind;
using namespace ostrevo::test;
using nlohmann::json;

namespace {

constexpr const char* kLanPeer = "10.99.0.2";
constexpr const char* kRefusal =
    "Quenloft: other devices may not reach this computer's loopback addresses through the proxy";

struct LanCase {
    const char* name;
    bool fromLan;         // the client poses as a device on the LAN
    const char* rule;     // "", "mapRemote" or "mapLocal"
    std::string request;  // {o} is the origin's port
    int status;           // what the client is answered
    std::string body;     // the answer's body
    std::size_t atOrigin; // requests the origin received
};

void PrintTo(const LanCase& c, std::ostream* os) {
    *os << c.name;
}

std::string withPort(std::string s, std::uint16_t port) {
    for (auto at = s.find("{o}"); at != std::string::npos; at = s.find("{o}"))
        s.replace(at, 3, std::to_string(port));
    return s;
}

class FromAnotherDevice : public EngineTest, public ::testing::WithParamInterface<LanCase> {};

TEST_P(FromAnotherDevice, ReachesLoopbackOnlyThroughTheUsersRules) {
    const auto& c = GetParam();
    if (c.fromLan) {
        engine.reset();
        engine = startEngine(dir, true, kLanPeer);
    }
    OriginServer origin;
    if (std::string_view(c.rule) == "mapRemote")
        ASSERT_EQ(engine->setRuleSet(RuleSetKind::MapRemote,
                                     withPort(R"([{"id":"r","enabled":true,"sourcePattern":"elsewhere.test",
            "destinationScheme":"http","destinationHost":"127.0.0.1","destinationPort":{o}}])",
                                              origin.port())
                                         .c_str()),
                  OSTREVO_OK);
    if (std::string_view(c.rule) == "mapLocal") {
        const json rule = {{"id", "m1"},
                           {"name", "mock"},
                           {"method", "GET"},
                           {"url", origin.base() + "/mocked"},
                           {"path", "/mocked"},
                           {"host", "127.0.0.1"},
                           {"matchMode", "exact"},
                           {"statusCode", 200},
                           {"contentType", "text/plain"},
                           {"responseBody", "mapped here"}};
        ASSERT_EQ(engine->addMapping(rule.dump().c_str()), OSTREVO_OK);
    }

    RawConnection conn(engine->port());
    ASSERT_TRUE(conn.send(withPort(c.request, origin.port())));
    const bool tunnelOpened = c.request.starts_with("CONNECT") && c.status == 200;
    const auto res = conn.response(tunnelOpened);
    ASSERT_FALSE(conn.error()) << conn.error().message();
    EXPECT_EQ(res.result_int(), c.status);
    if (!tunnelOpened)
        EXPECT_EQ(res.body(), c.body);
    EXPECT_EQ(origin.requests().size(), c.atOrigin);
    if (c.status == 403) {
        const auto list =
            waitForSnapshot([this] { return engine->filteredTraffic(); },
                            [](const json& l) { return l.size() == 1 && l[0].contains("response"); });
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["response"]["status_code"], 403) << "the refusal is recorded";
    }
}

const std::string kUpgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FromAnotherDevice,
    ::testing::Values(
        LanCase{"plainRequestToLoopbackIsRefused", true, "",
                "GET http://127.0.0.1:{o}/hello HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n\r\n", 403, kRefusal, 0},
        LanCase{"loopbackByNameIsRefused", true, "",
                "GET http://localhost:{o}/hello HTTP/1.1\r\nHost: localhost:{o}\r\n\r\n", 403, kRefusal, 0},
        LanCase{"unspecifiedAddressIsRefused", true, "",
                "GET http://0.0.0.0:{o}/hello HTTP/1.1\r\nHost: 0.0.0.0:{o}\r\n\r\n", 403, kRefusal, 0},
        LanCase{"connectToLoopbackIsRefused", true, "",
                "CONNECT 127.0.0.1:{o} HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n\r\n", 403, kRefusal, 0},
        LanCase{"webSocketToLoopbackIsRefused", true, "",
                "GET http://127.0.0.1:{o}/ws HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n" + kUpgrade + "\r\n", 403,
                kRefusal, 0},
        LanCase{"mapRemoteToLoopbackIsServed", true, "mapRemote",
                "GET http://elsewhere.test/hello HTTP/1.1\r\nHost: elsewhere.test\r\n\r\n", 200,
                "hello world", 1},
        LanCase{"mapLocalIsServed", true, "mapLocal",
                "GET http://127.0.0.1:{o}/mocked HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n\r\n", 200, "mapped here",
                0},
        LanCase{"clientOnThisComputerIsServed", false, "",
                "GET http://127.0.0.1:{o}/hello HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n\r\n", 200, "hello world",
                1},
        LanCase{"connectFromThisComputerIsServed", false, "",
                "CONNECT 127.0.0.1:{o} HTTP/1.1\r\nHost: 127.0.0.1:{o}\r\n\r\n", 200, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ARefusedPeerIsLoggedOnce) {
    engine.reset();
    engine = startEngine(dir, true, kLanPeer);
    OriginServer origin;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        RawConnection conn(engine->port());
        ASSERT_TRUE(
            conn.send(withPort("GET http://127.0.0.1:{o}/hello HTTP/1.1\r\nHost: x\r\n\r\n", origin.port())));
        EXPECT_EQ(conn.response().result_int(), 403);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (auto at = log.find(kLanPeer); at != std::string::npos; at = log.find(kLanPeer, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

} // namespace

// Inside an intercepted tunnel: the origin connections it opens are the ones its exchanges use, and a request
// whose Host names no server is refused as it is outside a tunnel.
#include "EngineTestFixture.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct DialCase {
    const char* name;
    OriginBehaviour behaviour;
    // The client says nothing until the proxy has dialled the origin (as for a server that greets first).
    bool silentClient;
    int connections; // the origin accepts for three requests
};

class InterceptedTunnelDial : public EngineTest, public ::testing::WithParamInterface<DialCase> {};

// A server that keeps its connection serves the three requests on one; a single-threaded one that ends each
// connection after its answer gets three, each with TLS, and none that would hold it up waiting for TLS. A
// connection dialled while the client was silent carries the first exchange.
TEST_P(InterceptedTunnelDial, OpensOnlyTheConnectionsItsExchangesUse) {
    const auto& c = GetParam();
    ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(true, c.behaviour);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    {
        ProxyClient client(engine->port());
        std::string error;
        const auto waitForTheDial = [&] {
            if (c.silentClient)
                EXPECT_TRUE(waitUntil([&] { return origin.connectionsAccepted() == 1; }));
        };
        ASSERT_TRUE(client.connectTls("localhost", origin.port(), *engine->caCertificate(), &error, nullptr,
                                      waitForTheDial))
            << error;
        for (int i = 0; i < 3; ++i) {
            const auto r = client.requestInTunnel("GET", "/hello", authority);
            EXPECT_EQ(r.status, 200) << "request " << i << ": " << r.error << r.body;
            EXPECT_EQ(r.body, "hello world");
        }
    }
    EXPECT_EQ(origin.connectionsAccepted(), c.connections);
    EXPECT_EQ(origin.connectionsWithoutTls(), 0);
}

const OriginBehaviour kSingleThreaded{.oneAtATime = true, .closeAfterEachAnswer = true};

INSTANTIATE_TEST_SUITE_P(Origins, InterceptedTunnelDial,
                         ::testing::Values(DialCase{"keepsItsConnection", {}, false, 1},
                                           DialCase{"singleThreadedClosingEach", kSingleThreaded, false, 3},
                                           DialCase{"keepsItsConnectionSilentClient", {}, true, 1},
                                           DialCase{"singleThreadedClosingEachSilentClient", kSingleThreaded,
                                                    true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostRoute {
    const char* name;
    enum { direct, plainTunnel, tlsTunnel } way;
};

class InvalidHost : public EngineTest, public ::testing::WithParamInterface<HostRoute> {};

// A Host with a space before its port, or folded over two lines (which reads the same), names no server: the
// client gets 400 whether it asks the proxy directly or inside a tunnel, and the origin sees nothing.
TEST_P(InvalidHost, IsRefusedOnEveryRoute) {
    const auto way = GetParam().way;
    if (way == HostRoute::tlsTunnel)
        ASSERT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"), OSTREVO_OK);
    OriginServer origin(way == HostRoute::tlsTunnel);
    const std::string port = std::to_string(origin.port());
    for (const std::string host : {"127.0.0.1 :" + port, "127.0.0.1\r\n :" + port}) {
        SCOPED_TRACE(host);
        ProxyClient client(engine->port());
        if (way == HostRoute::plainTunnel) {
            ASSERT_TRUE(client.sendRaw("CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                       "\r\n\r\n"));
            ASSERT_EQ(client.readSome(), "HTTP/1.1 200 Connection Established\r\n\r\n");
        }
        if (way == HostRoute::tlsTunnel) {
            std::string error;
            ASSERT_TRUE(client.connectTls("localhost", origin.port(), *engine->caCertificate(), &error))
                << error;
        }
        const auto r = client.rawRequest("GET /hello HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(r.status, 400) << r.error << r.body;
        EXPECT_EQ(r.body, "Quenloft: request has no usable host");
    }
    EXPECT_TRUE(origin.requests().empty()) << "a request with an invalid Host reached the origin";
}

INSTANTIATE_TEST_SUITE_P(Routes, InvalidHost,
                         ::testing::Values(HostRoute{"direct", HostRoute::direct},
                                           HostRoute{"plainTunnel", HostRoute::plainTunnel},
                                           HostRoute{"tlsTunnel", HostRoute::tlsTunnel}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

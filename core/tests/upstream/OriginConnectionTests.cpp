// Kept-alive connections to origins that close them: a restarted server, one whose idle time-out fires as a
// request arrives, one that ends an idle connection with a bare FIN (pooled, or held by its client between
// requests). Clients get the answers they would get
// going direct, a request is sent twice only where that is safe, and no connection the origin closed stays
// open on the proxy's side.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

using namespace ostrevo::test;
using nlohmann::json;

namespace {

struct Route {
    const char* name;
    bool tls; // an intercepted TLS tunnel, else plain HTTP in absolute form
};

class OriginRoute : public EngineTest, public ::testing::WithParamInterface<Route> {
protected:
    // A client with its own connection to the proxy, ready to send to origin.
    std::unique_ptr<ProxyClient> client(const OriginServer& origin) {
        if (GetParam().tls && !intercepting_) {
            EXPECT_EQ(engine->setMitmRules(R"({"mode":"include_only","patterns":["localhost"]})"),
                      OSTREVO_OK);
            intercepting_ = true;
        }
        auto c = std::make_unique<ProxyClient>(engine->port());
        if (GetParam().tls) {
            std::string error;
            EXPECT_TRUE(c->connectTls("localhost", origin.port(), *engine->caCertificate(), &error)) << error;
        }
        return c;
    }

    // The bytes of a request to origin; a body goes chunked (read from the client as it is sent) or with
    // its length (held whole before it is sent).
    std::string request(const OriginServer& origin, const std::string& method, const std::string& path,
                        const std::string& body = {}, bool chunked = false) const {
        const std::string authority =
            (GetParam().tls ? "localhost:" : "127.0.0.1:") + std::to_string(origin.port());
        const std::string target = GetParam().tls ? path : "http://" + authority + path;
        std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (chunked)
            return bytes + "Transfer-Encoding: chunked\r\n\r\n" + chunk(body) + "0\r\n\r\n";
        if (!body.empty())
            bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    }

private:
    bool intercepting_ = false;
};

// Three clients reach the origin, two of them leave (their connections wait in the pool), the server
// restarts: every request after that is answered by the new server, a chunked POST (which must not go out
// twice) included.
TEST_P(OriginRoute, EveryRequestAfterARestartIsAnswered) {
    OriginServer origin(GetParam().tls);
    std::vector<std::unique_ptr<ProxyClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(client(origin));
        const auto r = clients.back()->rawRequest(request(origin, "GET", "/hello"));
        ASSERT_EQ(r.status, 200) << r.error << r.body;
    }
    clients.resize(1);

    origin.restart();
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            clients[0] = client(origin);
        const std::string body = "after-restart-" + std::to_string(i);
        const auto r = i % 2 ? clients[0]->rawRequest(request(origin, "POST", "/echo", body, true))
                             : clients[0]->rawRequest(request(origin, "GET", "/hello"));
        EXPECT_EQ(r.status, 200) << "request " << i << ": " << r.error << r.body;
        EXPECT_EQ(r.body, i % 2 ? body : "hello world") << "request " << i;
    }
}

// The origin closes each kept connection with a bare FIN as the next request arrives, as an idle time-out
// that fires at that moment does. A request the client could send again itself goes once more on a fresh
// connection; a POST whose body was streamed from the client is not repeated behind its back.
TEST_P(OriginRoute, RequestMetByAClosingConnectionGoesOnceMoreWhereThatIsSafe) {
    OriginServer origin(GetParam().tls, OriginBehaviour{.answersPerConnection = 1});
    auto c = client(origin);
    // Each request below meets the connection the one before it was answered on.
    ASSERT_EQ(c->rawRequest(request(origin, "GET", "/hello")).status, 200);

    struct Case {
        const char* name;
        std::string method;
        std::string body;
        bool chunked;
        int status;
    };
    const Case cases[] = {
        {"get", "GET", "", false, 200},
        {"postHeldWhole", "POST", "posted", false, 200},
        {"putStreamed", "PUT", "put-streamed", true, 200},
        {"postStreamed", "POST", "post-streamed", true, 502},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto before = origin.requests().size();
        const auto r =
            c->rawRequest(request(origin, k.method, k.body.empty() ? "/hello" : "/echo", k.body, k.chunked));
        EXPECT_EQ(r.status, k.status) << r.error << r.body;
        const auto requests = origin.requests();
        // Seen once on the closing connection, and again on a fresh one when it was sent once more.
        EXPECT_EQ(requests.size() - before, k.status == 200 ? 2u : 1u);
        if (k.status == 200) {
            EXPECT_EQ(r.body, k.body.empty() ? "hello world" : k.body);
            EXPECT_EQ(requests.back().body, k.body);
        }
        if (k.status != 200)
            c = client(origin); // that answer ended the client's connection
    }
}

// An origin ends an idle connection with a bare FIN: the proxy closes its side too, rather than keeping it
// half-closed for the next request, which then goes on a connection of its own.
TEST_P(OriginRoute, IdleConnectionEndedByTheOriginIsClosedByTheProxy) {
    OriginServer origin(GetParam().tls);
    {
        auto c = client(origin);
        ASSERT_EQ(c->rawRequest(request(origin, "GET", "/hello")).status, 200);
    } // the client leaves: its origin connection waits in the pool
    // Once the origin is back waiting for a request on it.
    int ended = 0;
    ASSERT_TRUE(waitUntil([&] { return (ended += origin.finIdleConnections()) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return origin.finnedClosedByPeer() == 1; }))
        << "the proxy kept a connection its origin had closed";

    auto c = client(origin);
    const auto r = c->rawRequest(request(origin, "GET", "/hello"));
    EXPECT_EQ(r.status, 200) << r.error << r.body;
    EXPECT_EQ(origin.connectionsAccepted(), 2);
}

// An origin ends the kept connection with a bare FIN while its client is between requests, as an idle
// time-out does: the client's next request goes on a fresh connection, a POST whose body is streamed from the
// client (which may not go twice) included, and reaches the origin once.
TEST_P(OriginRoute, AConnectionTheOriginEndedBetweenRequestsIsNotUsedAgain) {
    OriginServer origin(GetParam().tls);
    auto c = client(origin);
    ASSERT_EQ(c->rawRequest(request(origin, "GET", "/hello")).status, 200);
    int ended = 0;
    ASSERT_TRUE(waitUntil([&] { return (ended += origin.finIdleConnections()) == 1; }));

    const auto r = c->rawRequest(request(origin, "POST", "/echo", "streamed", true));
    EXPECT_EQ(r.status, 200) << r.error << r.body;
    EXPECT_EQ(r.body, "streamed");
    const auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().body, "streamed");
    EXPECT_EQ(origin.connectionsAccepted(), 2);
}

INSTANTIATE_TEST_SUITE_P(Routes, OriginRoute, ::testing::Values(Route{"plain", false}, Route{"tls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

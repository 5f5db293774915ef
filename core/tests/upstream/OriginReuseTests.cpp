// Which origin connection a request goes out on, as the origins see it: a second request on the same client
// connection goes out on the first one's origin connection exactly when it names the same server, scheme and
// port, however the request wrote them.
#include "EngineTestFixture.h"

using namespace ostrevo::test;

namespace {

// {a} and {b} stand for the two origins' ports.
std::string withPorts(std::string text, std::uint16_t a, std::uint16_t b) {
    for (const auto& [mark, port] : {std::pair{"{a}", a}, std::pair{"{b}", b}})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, 3, std::to_string(port));
    return text;
}

} // namespace

TEST_F(EngineTest, ASecondRequestReusesTheOriginConnectionExactlyWhenItNamesTheSameOrigin) {
    struct Case {
        const char* name;
        const char* tunnel; // a plain CONNECT first, to this authority; empty: none
        const char* first;
        const char* second;
        int secondStatus;
        int newAtA; // connections origin a accepted for the second request
        int newAtB;
    };
    const Case cases[] = {
        {"the same absolute-form target", "", "GET http://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET http://127.0.0.1:{a}/hello?again HTTP/1.1\r\nHost: 127.0.0.1:{a}", 200, 0, 0},
        {"origin form with the Host the first named", "",
         "GET http://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{a}", 200, 0, 0},
        {"an upper-case host", "", "GET http://LocalHost:{a}/hello HTTP/1.1\r\nHost: LocalHost:{a}",
         "GET http://localhost:{a}/hello HTTP/1.1\r\nHost: localhost:{a}", 200, 0, 0},
        {"credentials in the authority", "",
         "GET http://user:secret@127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET http://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}", 200, 0, 0},
        {"another port", "", "GET http://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET http://127.0.0.1:{b}/hello HTTP/1.1\r\nHost: 127.0.0.1:{b}", 200, 0, 1},
        {"another port in the Host", "", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{b}", 200, 0, 1},
        // Speaking TLS to a plain server fails, but never on the plain connection.
        {"https to the same host and port", "", "GET http://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}",
         "GET https://127.0.0.1:{a}/hello HTTP/1.1\r\nHost: 127.0.0.1:{a}", 502, 1, 0},
        // Inside a tunnel the CONNECT chose the server: a Host naming another one changes nothing.
        {"a plain tunnel, then a Host of another server", "127.0.0.1:{a}",
         "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{a}", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{b}", 200, 0, 0},
        {"a plain tunnel, then no port in the Host", "127.0.0.1:{a}",
         "GET /hello HTTP/1.1\r\nHost: 127.0.0.1:{a}", "GET /hello HTTP/1.1\r\nHost: 127.0.0.1", 200, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer a;
        OriginServer b;
        const auto fill = [&](const char* text) { return withPorts(text, a.port(), b.port()); };
        ProxyClient client(engine->port());
        if (*c.tunnel) {
            const auto authority = fill(c.tunnel);
            ASSERT_TRUE(client.sendRaw("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
            std::string answer;
            while (answer.find("\r\n\r\n") == std::string::npos) {
                const auto more = client.readSome();
                ASSERT_FALSE(more.empty()) << answer;
                answer += more;
            }
            ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
        }
        const auto first = client.rawRequest(fill(c.first) + "\r\n\r\n");
        ASSERT_EQ(first.status, 200) << first.error << first.body;
        EXPECT_EQ(first.body, "hello world");
        const int atA = a.connectionsAccepted();
        const int atB = b.connectionsAccepted();
        const auto second = client.rawRequest(fill(c.second) + "\r\n\r\n");
        EXPECT_EQ(second.status, c.secondStatus) << second.error << second.body;
        if (c.secondStatus == 200)
            EXPECT_EQ(second.body, "hello world");
        EXPECT_EQ(a.connectionsAccepted() - atA, c.newAtA);
        EXPECT_EQ(b.connectionsAccepted() - atB, c.newAtB);
    }
}

// Reads that wait for readiness once a socket is drained: every message still arrives byte for byte, and an
// end of stream that came with the last bytes is still seen, on either side, through exchanges and blind
// tunnels alike.
#include "EngineTestFixture.h"
#include "RawOrigin.h"

#include <boost/asio.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <utility>

using namespace ostrevo::test;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// One Content-Length framed message off pending and the socket; empty when it did not come whole.
std::string readFramed(tcp::socket& s, std::string& pending) {
    if (!readUntil(s, pending, "\r\n\r\n"))
        return {};
    const auto headEnd = pending.find("\r\n\r\n") + 4;
    const auto at = pending.find("Content-Length: ");
    if (at == std::string::npos || at > headEnd)
        return {};
    const std::size_t total = headEnd + std::strtoul(pending.c_str() + at + 16, nullptr, 10);
    char buf[4096];
    while (pending.size() < total) {
        error_code ec;
        const auto n = s.read_some(asio::buffer(buf), ec);
        pending.append(buf, n);
        if (ec)
            return {};
    }
    std::string message = pending.substr(0, total);
    pending.erase(0, total);
    return message;
}

// Reads until the peer closes (true), or stays silent for the socket's receive time-out (false): read
// directly, as Asio's blocking reads wait past that time-out.
bool readUntilClosed(tcp::socket& s, std::string& data) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(s.native_handle(), buf, sizeof buf, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// Reads until the peer's clean end (true); a reset or a silence as long as the socket's receive time-out is
// false.
bool readUntilCleanEnd(int fd, std::string& data) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return n == 0;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// Sends the last bytes and the end of sending in one segment.
void sendWithEnd(tcp::socket& s, const std::string& last) {
    ASSERT_EQ(::send(s.native_handle(), last.data(), last.size(), MSG_MORE),
              static_cast<ssize_t>(last.size()));
    s.shutdown(tcp::socket::shutdown_send);
}

} // namespace

// Each end comes on a connection that already carried an exchange, so the engine is waiting on it when the
// last bytes and the end arrive together.
TEST_F(EngineTest, EndsThatComeWithTheLastBytesAreSeenOnBothSides) {
    struct Case {
        const char* name;
        bool clientHalfCloses;  // the second request and the client's end of sending in one segment
        bool originClosesToEnd; // the second answer's body ended by the origin's close, sent with its last
                                // bytes
    };
    const Case cases[] = {
        {"client half-closes after its request", true, false},
        {"origin ends its body by closing", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawOrigin origin([&c](tcp::socket& s) {
            std::string pending;
            for (int i = 0; i < 2; ++i) {
                if (readRequest(s, pending).empty())
                    return;
                error_code ec;
                if (i == 1 && c.originClosesToEnd) {
                    asio::write(
                        s,
                        asio::buffer(std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nlast words")),
                        ec);
                    s.shutdown(tcp::socket::shutdown_send, ec);
                } else {
                    asio::write(
                        s, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")),
                        ec);
                }
            }
            readToEnd(s);
        });
        asio::io_context io;
        auto client = connectTo(io, engine->port());
        // Well inside the engine's idle time-out, which would close a connection it forgot to read.
        setTimeouts(client, 20);
        const std::string request = "GET " + origin.base() + "/x HTTP/1.1\r\nHost: x\r\n\r\n";
        asio::write(client, asio::buffer(request));
        std::string pending;
        const std::string first = readFramed(client, pending);
        ASSERT_EQ(first.substr(first.find("\r\n\r\n") + 4), "hello") << first << pending;
        if (c.clientHalfCloses) {
            // Held back until the end goes with it.
            ASSERT_EQ(::send(client.native_handle(), request.data(), request.size(), MSG_MORE),
                      static_cast<ssize_t>(request.size()));
            client.shutdown(tcp::socket::shutdown_send);
        } else {
            asio::write(client, asio::buffer(request));
        }
        std::string reply = pending;
        EXPECT_TRUE(readUntilClosed(client, reply)) << "the engine did not close; got: " << reply;
        const std::string body = c.originClosesToEnd ? "last words" : "hello";
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), body) << reply;
    }
}

TEST_F(EngineTest, RequestsSentAByteAtATimeReachTheOriginByteForByteOnOneConnection) {
    RawOrigin origin([](tcp::socket& s) {
        std::string pending;
        for (;;) {
            const std::string request = readRequest(s, pending);
            if (request.empty())
                return;
            // Echoes the whole request as the origin received it.
            error_code ec;
            asio::write(s,
                        asio::buffer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(request.size()) +
                                     "\r\n\r\n" + request),
                        ec);
            if (ec)
                return;
        }
    });
    asio::io_context io;
    auto client = connectTo(io, engine->port());
    client.set_option(tcp::no_delay(true));
    std::string pending;
    for (int i = 0; i < 3; ++i) {
        const std::string body = "body number " + std::to_string(i) + " of three";
        const std::string request = "POST " + origin.base() + "/item/" + std::to_string(i) +
                                    " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        for (char byte : request)
            asio::write(client, asio::buffer(&byte, 1));
        const std::string reply = readFramed(client, pending);
        ASSERT_FALSE(reply.empty()) << "request " << i << " got no whole reply: " << pending;
        const std::string received = reply.substr(reply.find("\r\n\r\n") + 4);
        EXPECT_EQ(received.rfind("POST /item/" + std::to_string(i) + " HTTP/1.1\r\n", 0), 0u) << received;
        EXPECT_TRUE(received.ends_with("\r\n\r\n" + body)) << received;
    }
}

// A blind tunnel's relay waits on both sockets after a first round trip; then one side's last bytes come with
// its end. The other side gets those bytes and then the end, and the way back stays open until it ends too.
TEST_F(EngineTest, ABlindTunnelPassesTheEndThatCameWithTheLastBytes) {
    struct Case {
        const char* name;
        bool clientEndsFirst; // else the origin does
    };
    const Case cases[] = {
        {"the client ends first", true},
        {"the origin ends first", false},
    };
    // Not a request line, so the tunnel stays blind.
    const std::string ping = std::string(1, '\x01') + "ping", pong = std::string(1, '\x02') + "pong";
    const std::string clientLast = std::string(1, '\x01') + "the client's last words";
    const std::string originLast = std::string(1, '\x02') + "the origin's last words";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the origin received after the round trip, and whether a clean end followed it.
        std::promise<std::pair<std::string, bool>> atOrigin;
        auto received = atOrigin.get_future();
        RawOrigin origin([&](tcp::socket& s) {
            setTimeouts(s, 20);
            std::string got;
            if (!readUntil(s, got, ping)) {
                atOrigin.set_value({got, false});
                return;
            }
            asio::write(s, asio::buffer(pong));
            got.clear();
            // The origin's last bytes follow a second ping, once its answer to the first was read.
            if (!c.clientEndsFirst) {
                if (!readUntil(s, got, ping)) {
                    atOrigin.set_value({got, false});
                    return;
                }
                got.clear();
                sendWithEnd(s, originLast);
            }
            const bool clean = readUntilCleanEnd(s.native_handle(), got);
            if (c.clientEndsFirst)
                sendWithEnd(s, originLast);
            atOrigin.set_value({got, clean});
        });
        asio::io_context io;
        auto client = connectTo(io, engine->port());
        setTimeouts(client, 20);
        const std::string target = "127.0.0.1:" + std::to_string(origin.port());
        asio::write(client, asio::buffer("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
        std::string answer;
        ASSERT_TRUE(readUntil(client, answer, "\r\n\r\n")) << answer;
        ASSERT_EQ(answer.substr(0, answer.find("\r\n\r\n") + 4),
                  "HTTP/1.1 200 Connection Established\r\n\r\n");
        answer.erase(0, answer.find("\r\n\r\n") + 4);
        asio::write(client, asio::buffer(ping));
        ASSERT_TRUE(readUntil(client, answer, pong)) << answer;
        ASSERT_EQ(answer, pong);
        answer.clear();
        if (c.clientEndsFirst)
            sendWithEnd(client, clientLast);
        else
            asio::write(client, asio::buffer(ping));
        EXPECT_TRUE(readUntilCleanEnd(client.native_handle(), answer))
            << "the tunnel did not end; got: " << answer;
        if (!c.clientEndsFirst)
            sendWithEnd(client, clientLast);
        EXPECT_EQ(answer, originLast);
        const auto [got, clean] = received.get();
        EXPECT_EQ(got, clientLast);
        EXPECT_TRUE(clean) << "the origin's side was not ended cleanly";
    }
}

#include "tls/TlsStream.h"
#include "tls/TlsTransport.h"

#include "tls/CertificateAuthority.h"

#include "TlsTestSupport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>

namespace ostrevo::core {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace ostrevo::core::testing;
using namespace asio::experimental::awaitable_operators;

constexpr auto tok = asio::as_tuple(asio::use_awaitable);

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 61);
    return s;
}

// The engine's stream serves TLS with a minted leaf; the peer is Asio's own TLS stream.
class TlsStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ca_ = CertificateAuthority::loadOrCreate(dir_.path(), &error);
        ASSERT_TRUE(ca_) << error;
        leaf_ = ca_->serverContextFor("localhost");
        ASSERT_TRUE(leaf_);
        clientContext_.set_verify_mode(ssl::verify_none);
    }

    // Runs server(stream) and client(stream) over one loopback connection until both end.
    template <class Server, class Client> void run(Server server, Client client) {
        tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
        const auto port = acceptor.local_endpoint().port();
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                auto socket = co_await acceptor.async_accept(asio::use_awaitable);
                TlsStream stream(boost::beast::tcp_stream(std::move(socket)), *leaf_);
                auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, tok);
                EXPECT_FALSE(ec) << ec.message();
                if (!ec)
                    co_await server(stream);
            },
            asio::detached);
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                tcp::socket socket(io_);
                co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
                ssl::stream<tcp::socket> stream(std::move(socket), clientContext_);
                SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
                auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, tok);
                EXPECT_FALSE(ec) << ec.message();
                if (!ec)
                    co_await client(stream);
            },
            asio::detached);
        io_.run_for(std::chrono::seconds(20));
    }

    TempDir dir_;
    std::shared_ptr<CertificateAuthority> ca_;
    std::shared_ptr<ssl::context> leaf_;
    ssl::context clientContext_{ssl::context::tls_client};
    asio::io_context io_;
};

// Many records each way at once on one connection, read in pieces smaller than a record: every byte arrives, in
// order, on both sides.
TEST_F(TlsStreamTest, ReadsAndWritesAtOnceCarryEveryByte) {
    const std::string down = pattern(1024 * 1024 + 7, 'a');
    const std::string up = pattern(300 * 1024 + 3, 'A');
    std::string gotUp, gotDown;
    run(
        [&](TlsStream& s) -> asio::awaitable<void> {
            auto reading = [&]() -> asio::awaitable<void> {
                char piece[100];
                while (gotUp.size() < up.size()) {
                    auto [ec, n] = co_await s.async_read_some(asio::buffer(piece), tok);
                    gotUp.append(piece, n);
                    if (ec)
                        break;
                }
            };
            auto writing = [&]() -> asio::awaitable<void> {
                auto [ec, n] = co_await asio::async_write(s, asio::buffer(down), tok);
                EXPECT_FALSE(ec) << ec.message();
            };
            co_await (reading() && writing());
        },
        [&](ssl::stream<tcp::socket>& c) -> asio::awaitable<void> {
            auto writing = [&]() -> asio::awaitable<void> {
                auto [ec, n] = co_await asio::async_write(c, asio::buffer(up), tok);
                EXPECT_FALSE(ec) << ec.message();
            };
            auto reading = [&]() -> asio::awaitable<void> {
                gotDown.resize(down.size());
                auto [ec, n] = co_await asio::async_read(c, asio::buffer(gotDown), tok);
                EXPECT_FALSE(ec) << ec.message();
            };
            co_await (reading() && writing());
        });
    EXPECT_TRUE(gotDown == down) << gotDown.size() << " of " << down.size();
    EXPECT_TRUE(gotUp == up) << gotUp.size() << " of " << up.size();
}

// Writes made at once, whole, while the peer does not read yet: once its socket is full, what the socket did
// not take goes out before anything written after it, whichever way it is sent on, and the peer reads every
// byte in order.
TEST_F(TlsStreamTest, WritesMadeAtOnceKeepTheirOrderWhenTheSocketTakesPart) {
    const std::size_t sizes[] = {1, 5000, 16384, 16385, 40000, TlsStream::kWriteBatch, 3, 16383};
    std::string expected;
    std::string got;
    int partlyTaken = 0;
    asio::steady_timer reading(io_, asio::steady_timer::time_point::max());
    run(
        [&](TlsStream& s) -> asio::awaitable<void> {
            // Small socket buffers on both sides (the kernel's own sizes grow to megabytes).
            const int small = 8192;
            ::setsockopt(s.next_layer().socket().native_handle(), SOL_SOCKET, SO_SNDBUF, &small,
                         sizeof small);
            char seed = 'a';
            // Until the socket has left some of a write, and one round after that.
            for (int round = 0; round < 200 && (partlyTaken == 0 || round % 8 != 0); ++round) {
                const std::size_t size = sizes[static_cast<std::size_t>(round) % std::size(sizes)];
                const std::size_t at = expected.size();
                expected += pattern(size, seed++);
                const char* data = expected.data() + at;
                error_code ec;
                const std::size_t taken = s.writeNow(data, size, ec);
                EXPECT_FALSE(ec) << ec.message();
                if (taken == 0) {
                    // Something written before is still on its way: the usual write sends it first.
                    reading.cancel();
                    auto [wec, n] = co_await asio::async_write(s, asio::buffer(data, size), tok);
                    EXPECT_FALSE(wec) << wec.message();
                    continue;
                }
                EXPECT_EQ(taken, size);
                if (s.outputPending()) {
                    ++partlyTaken;
                    if (size % 2)
                        continue; // left for the next write
                    reading.cancel();
                    auto [fec, n] = co_await s.async_write_some(asio::const_buffer(), tok);
                    EXPECT_FALSE(fec) << fec.message();
                }
            }
            reading.cancel();
            if (s.outputPending()) {
                auto [fec, n] = co_await s.async_write_some(asio::const_buffer(), tok);
                EXPECT_FALSE(fec) << fec.message();
            }
            error_code ignored;
            s.next_layer().socket().close(ignored);
        },
        [&](ssl::stream<tcp::socket>& c) -> asio::awaitable<void> {
            const int small = 8192;
            ::setsockopt(c.next_layer().native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            co_await reading.async_wait(tok);
            char piece[1000];
            for (;;) {
                auto [ec, n] = co_await c.async_read_some(asio::buffer(piece), tok);
                got.append(piece, n);
                if (ec)
                    break;
            }
        });
    EXPECT_GT(partlyTaken, 0) << "the socket took every write whole: the case is not exercised";
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
}

// How the end of a connection reads: orderly only after the peer's closing alert.
TEST_F(TlsStreamTest, EndOfConnectionIsOrderlyOnlyAfterTheClosingAlert) {
    struct Case {
        const char* name;
        bool closingAlert;
        error_code expected;
    };
    const Case cases[] = {
        {"closing alert, then the socket closes", true, asio::error::eof},
        {"socket closed without an alert", false, ssl::error::stream_truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        error_code seen;
        std::string got;
        io_.restart();
        run(
            [&](TlsStream& s) -> asio::awaitable<void> {
                co_await asio::async_write(s, asio::buffer(std::string("hello")), tok);
                char piece[64];
                for (;;) {
                    auto [ec, n] = co_await s.async_read_some(asio::buffer(piece), tok);
                    got.append(piece, n);
                    if (ec) {
                        seen = ec;
                        break;
                    }
                }
            },
            [&](ssl::stream<tcp::socket>& peer) -> asio::awaitable<void> {
                // Reading the greeting takes in everything the server sent, so closing sends no reset.
                char hello[5];
                co_await asio::async_read(peer, asio::buffer(hello), tok);
                co_await asio::async_write(peer, asio::buffer(std::string("last words")), tok);
                if (c.closingAlert) {
                    // Sends the alert, then waits in vain for the answer until the stream under test goes.
                    auto [ec] = co_await peer.async_shutdown(tok);
                    (void)ec;
                }
                error_code ignored;
                peer.next_layer().close(ignored);
            });
        EXPECT_EQ(got, "last words");
        EXPECT_EQ(seen, c.expected) << seen.message();
    }
}

// An expiry set on the stream ends a read or a write that waits on a silent peer, however the expiry was set
// around earlier operations: the operation reports a timeout.
TEST_F(TlsStreamTest, AnExpiryEndsAnOperationThatWaitsOnASilentPeer) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        bool readFirst; // a read under a distant expiry completes before the short one is set
        milliseconds expiry;
        bool write; // waits on a peer that does not read, else on one that sends nothing
    };
    const Case cases[] = {
        {"read, expiry set before it", false, milliseconds(50), false},
        {"read, expiry moved earlier after a read under a distant one", true, milliseconds(50), false},
        {"read, expiry already passed when it starts", true, milliseconds(-1000), false},
        {"write the peer does not take, expiry set before it", false, milliseconds(100), true},
        {"write the peer does not take, after a read under a distant expiry", true, milliseconds(100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io_.restart();
        asio::steady_timer peerDone(io_, asio::steady_timer::time_point::max());
        error_code seen;
        run(
            [&](TlsStream& s) -> asio::awaitable<void> {
                if (c.readFirst) {
                    s.next_layer().expires_after(std::chrono::hours(1));
                    char ping[4];
                    auto [ec, n] = co_await asio::async_read(s, asio::buffer(ping), tok);
                    EXPECT_FALSE(ec) << ec.message();
                }
                s.next_layer().expires_after(c.expiry);
                if (c.write) {
                    const std::string piece(TlsStream::kWriteBatch, 'x');
                    for (;;) {
                        auto [ec, n] = co_await asio::async_write(s, asio::buffer(piece), tok);
                        if (ec) {
                            seen = ec;
                            break;
                        }
                    }
                } else {
                    char piece[64];
                    auto [ec, n] = co_await s.async_read_some(asio::buffer(piece), tok);
                    seen = ec;
                }
                peerDone.cancel();
            },
            [&](ssl::stream<tcp::socket>& peer) -> asio::awaitable<void> {
                if (c.readFirst)
                    co_await asio::async_write(peer, asio::buffer(std::string("ping")), tok);
                // Neither sends nor reads until the stream under test gives up.
                co_await peerDone.async_wait(tok);
            });
        EXPECT_EQ(seen, boost::beast::error::timeout) << seen.message();
    }
}

// A write can finish just as the expiry fires: its success is told after the socket was closed. The next
// operation then fails on that closed socket, and it must say timeout, not bad descriptor.
TEST(TlsTransportTest, AnOperationAfterTheExpiryClosedTheSocketReportsTheTimeout) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();

    TlsTransport transport(boost::beast::tcp_stream(std::move(client)));
    transport.expires_after(std::chrono::milliseconds(-1));
    transport.operationStarted(); // a write whose bytes the kernel already took
    io.run_for(std::chrono::milliseconds(200));
    ASSERT_FALSE(transport.socket().is_open());
    EXPECT_EQ(transport.operationEnded({}), error_code{});

    transport.operationStarted();
    EXPECT_EQ(transport.operationEnded(asio::error::bad_descriptor), boost::beast::error::timeout);
}

} // namespace
} // namespace ostrevo::core

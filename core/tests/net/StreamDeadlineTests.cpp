// A connection's deadline as its peer sees it: a stream left silent past its deadline is closed (the peer reads
// the end) and its reader told of a timeout, never before the deadline; one that keeps receiving, however
// slowly, within each deadline is not cut; a cleared deadline waits as long as the peer takes; a peer that
// stops reading ends the write the same way. All run at once on one thread, so each stream is ended alone.
#include "base/TcpStream.h"

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using ostrevo::core::TcpStream;
using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kDeadline{600};
// Well past the deadline and the tick that checks it, even on a loaded machine.
constexpr std::chrono::seconds kGenerous{10};

struct Step {
    milliseconds after;
    std::string bytes;
};

struct Case {
    const char* name;
    std::vector<Step> peerSends;
    bool peerEnds;    // the peer closes its side after its last step
    bool clearFirst;  // the reader sets its deadline, then clears it before reading
    std::string wantRead;
    bool wantTimeout; // else the reader sees the peer's end
};

struct Pair {
    std::unique_ptr<TcpStream> stream;
    tcp::socket peer;
};

Pair connectedPair(asio::io_context& io, asio::io_context& peerIo) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket peer(peerIo);
    peer.connect(acceptor.local_endpoint());
    auto stream = std::make_unique<TcpStream>(acceptor.accept());
    timeval tv{static_cast<time_t>(kGenerous.count()), 0};
    ::setsockopt(peer.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return {std::move(stream), std::move(peer)};
}

// What the peer reads after its steps: true when the stream's side closed (end or reset).
bool peerSeesClose(tcp::socket& peer) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(peer.native_handle(), buf, sizeof buf, 0);
        if (n == 0)
            return true;
        if (n < 0)
            return errno == ECONNRESET;
    }
}

struct Reader {
    TcpStream& stream;
    const Case& c;
    std::string got;
    error_code ec;
    clock_type::time_point lastReadStarted;
    clock_type::time_point ended;
    char buf[64];

    void next() {
        stream.expires_after(kDeadline);
        if (c.clearFirst)
            stream.expires_never();
        lastReadStarted = clock_type::now();
        stream.async_read_some(asio::buffer(buf), [this](error_code e, std::size_t n) {
            got.append(buf, n);
            if (e) {
                ec = e;
                ended = clock_type::now();
                return;
            }
            next();
        });
    }
};

} // namespace

TEST(StreamDeadline, OnlyAStreamSilentPastItsDeadlineIsClosedAndItsReaderToldOfATimeout) {
    const std::vector<Case> cases = {
        {"silent peer", {}, false, false, "", true},
        {"silent after a first message", {{milliseconds(0), "ab"}}, false, false, "ab", true},
        {"slow but steady",
         {{milliseconds(150), "a"}, {milliseconds(150), "b"}, {milliseconds(150), "c"}, {milliseconds(150), "d"},
          {milliseconds(150), "e"}, {milliseconds(150), "f"}, {milliseconds(150), "g"}, {milliseconds(150), "h"}},
         true, false, "abcdefgh", false},
        {"deadline cleared, peer slower than it", {{kDeadline * 3, "late"}}, true, true, "late", false},
    };

    asio::io_context io(1);
    asio::io_context peerIo;
    std::vector<Pair> pairs;
    std::vector<std::unique_ptr<Reader>> readers;
    for (const auto& c : cases) {
        pairs.push_back(connectedPair(io, peerIo));
        readers.push_back(std::make_unique<Reader>(Reader{*pairs.back().stream, c, {}, {}, {}, {}, {}}));
    }
    std::vector<std::thread> peers;
    std::vector<char> closed(cases.size(), 0);
    for (std::size_t i = 0; i < cases.size(); ++i)
        peers.emplace_back([&, i] {
            auto& peer = pairs[i].peer;
            for (const auto& step : cases[i].peerSends) {
                std::this_thread::sleep_for(step.after);
                asio::write(peer, asio::buffer(step.bytes));
            }
            if (cases[i].peerEnds)
                peer.shutdown(tcp::socket::shutdown_send);
            else
                closed[i] = peerSeesClose(peer);
        });
    for (auto& r : readers)
        r->next();
    // Returns once every read has ended: the tick stops when no stream waits under a deadline.
    io.run();
    for (auto& t : peers)
        t.join();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& r = *readers[i];
        EXPECT_EQ(r.got, cases[i].wantRead);
        if (cases[i].wantTimeout) {
            EXPECT_EQ(r.ec, boost::beast::error::timeout) << r.ec.message();
            EXPECT_TRUE(closed[i]) << "the peer should read the end of the connection";
            EXPECT_GE(r.ended - r.lastReadStarted, kDeadline);
            EXPECT_LT(r.ended - r.lastReadStarted, kDeadline + kGenerous);
        } else {
            EXPECT_EQ(r.ec, asio::error::eof) << r.ec.message();
        }
    }
}

TEST(StreamDeadline, AWriteToAPeerThatStopsReadingEndsAsATimeoutAndThePeerSeesTheEnd) {
    asio::io_context io(1);
    asio::io_context peerIo;
    auto pair = connectedPair(io, peerIo);
    // Far more than the two sockets' buffers hold.
    const std::string big(64 << 20, 'x');
    error_code ec;
    std::size_t written = 0;
    pair.stream->expires_after(kDeadline);
    asio::async_write(*pair.stream, asio::buffer(big), [&](error_code e, std::size_t n) {
        ec = e;
        written = n;
    });
    io.run();
    EXPECT_EQ(ec, boost::beast::error::timeout) << ec.message();
    EXPECT_LT(written, big.size());

    std::size_t received = 0;
    bool ended = false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(pair.peer.native_handle(), buf, sizeof buf, 0);
        if (n <= 0) {
            ended = n == 0 || errno == ECONNRESET;
            break;
        }
        received += static_cast<std::size_t>(n);
    }
    EXPECT_TRUE(ended);
    EXPECT_LE(received, written);
}

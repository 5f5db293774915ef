// A client watch as the client sees it: a watch still running beside one that ended goes on and notices its
// client leaving: both of that exchange's connections closed.
#include "exchange/ClientWatch.h"
#include "upstream/Upstream.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace {

namespace asio = boost::asio;
namespace core = ostrevo::core;
using tcp = asio::ip::tcp;

// The two connections of one exchange on io: the client's (with the client's end) and the origin's (with the
// origin's end).
struct Exchange {
    explicit Exchange(asio::io_context& io)
        : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}), client(io), clientEnd(io), originEnd(io) {
        clientEnd.connect(acceptor.local_endpoint());
        acceptor.accept(client);
        up.tcp = std::make_unique<core::Upstream::TcpStream>(io);
        up.tcp->socket().connect(acceptor.local_endpoint());
        acceptor.accept(originEnd);
    }

    tcp::acceptor acceptor;
    tcp::socket client;
    tcp::socket clientEnd;
    core::Upstream up;
    tcp::socket originEnd;
};

// True once the origin's end reads the end of its connection, within 10 s of io's running.
bool originSeesTheEnd(asio::io_context& io, Exchange& e) {
    e.originEnd.non_blocking(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        io.run_for(std::chrono::milliseconds(20));
        char byte = 0;
        boost::system::error_code ec;
        e.originEnd.read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return true;
    }
    return false;
}

TEST(ClientWatch, AWatchBesideOneThatEndedStillNoticesItsClientLeave) {
    asio::io_context io;
    Exchange kept(io);
    Exchange quick(io);
    core::ClientWatch watch(kept.client, kept.up);
    std::optional<core::ClientWatch> ended(std::in_place, quick.client, quick.up);
    ended.reset();
    kept.clientEnd.close();
    EXPECT_TRUE(originSeesTheEnd(io, kept)) << "the origin's connection was left open";
    EXPECT_TRUE(watch.left());
    EXPECT_FALSE(kept.client.is_open());
    EXPECT_TRUE(quick.client.is_open() && quick.up.socket().is_open());
}

} // namespace

// A client watch as the client sees it: a watch still running beside one that ended goes on and notices its
// client leaving: both of that exchange's connections closed. Whether a watch comes alone after a quiet spell
// or right after another, a client leaving ends both connections, and bytes the client sends meanwhile stay
// for the next read.
#include "exchange/ClientWatch.h"
#include "upstream/Upstream.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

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

// What the client does while its watch runs, for a watch alone on its thread and for one that came right after
// another's.
TEST(ClientWatch, WhatTheClientDoesMeanwhileReachesBothEnds) {
    struct Case {
        const char* name;
        bool afterAnother;
        bool clientLeaves;
    };
    const Case cases[] = {
        {"alone, the client leaves", false, true},
        {"right after another, the client leaves", true, true},
        {"alone, the client sends its next request", false, false},
        {"right after another, the client sends its next request", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        Exchange before(io);
        Exchange e(io);
        std::optional<core::ClientWatch> earlier;
        if (c.afterAnother)
            earlier.emplace(before.client, before.up);
        std::optional<core::ClientWatch> watch(std::in_place, e.client, e.up);
        if (c.clientLeaves) {
            e.clientEnd.close();
            EXPECT_TRUE(originSeesTheEnd(io, e)) << "the origin's connection was left open";
            EXPECT_TRUE(watch->left());
            EXPECT_FALSE(e.client.is_open());
            continue;
        }
        const std::string next = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";
        asio::write(e.clientEnd, asio::buffer(next));
        io.run_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(watch->left());
        watch.reset();
        earlier.reset();
        io.run_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(e.client.is_open() && e.up.socket().is_open());
        std::string got(next.size(), '\0');
        e.client.non_blocking(true);
        boost::system::error_code ec;
        const std::size_t n = asio::read(e.client, asio::buffer(got), ec);
        EXPECT_EQ(got.substr(0, n), next) << ec.message();
    }
}

// A client that sent its end before the watch began (with its request) waits for the answer: for a watch
// alone on its thread and for one right after another, past the moment either starts its wait, both
// connections stay open and the watch does not take the client for gone.
TEST(ClientWatch, AClientWhoseEndCameBeforeTheWatchIsNotTakenForGone) {
    for (const bool afterAnother : {false, true}) {
        SCOPED_TRACE(afterAnother ? "right after another" : "alone");
        asio::io_context io;
        Exchange before(io);
        Exchange e(io);
        e.clientEnd.shutdown(tcp::socket::shutdown_send);
        pollfd p{e.client.native_handle(), POLLRDHUP, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the client's end did not arrive";
        std::optional<core::ClientWatch> earlier;
        if (afterAnother)
            earlier.emplace(before.client, before.up);
        core::ClientWatch watch(e.client, e.up);
        io.run_for(std::chrono::milliseconds(250));
        EXPECT_FALSE(watch.left());
        EXPECT_TRUE(e.client.is_open() && e.up.socket().is_open());
        // The answer still reaches the client.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        asio::write(e.client, asio::buffer(answer));
        std::string got(answer.size(), '\0');
        boost::system::error_code ec;
        asio::read(e.clientEnd, asio::buffer(got), ec);
        EXPECT_EQ(got, answer) << ec.message();
    }
}

} // namespace

// One client connection: its executor, and every socket and timer it has open, so stop can close them.
#pragma once

#include "upstream/OpenSockets.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <atomic>
#include <memory>

namespace ostrevo::core {

struct ClientConnection final : OpenSockets, std::enable_shared_from_this<ClientConnection> {
    explicit ClientConnection(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
    boost::asio::any_io_executor executor;
    std::atomic<bool> stopped{false};
    // Touched on the connection's executor only; a client's stream and its origin's fit without allocating.
    boost::container::small_vector<boost::asio::ip::tcp::socket*, 4> streams;
    boost::asio::steady_timer* timer = nullptr;

    void closeAll() {
        stopped = true;
        for (auto* s : streams) {
            boost::system::error_code ec;
            s->close(ec);
        }
        if (timer)
            timer->cancel();
    }

    void add(boost::asio::ip::tcp::socket& stream) override {
        streams.push_back(&stream);
        if (stopped) {
            boost::system::error_code ec;
            stream.close(ec);
        }
    }
    void remove(boost::asio::ip::tcp::socket& stream) override {
        streams.erase(std::remove(streams.begin(), streams.end(), &stream), streams.end());
    }
    void setTimer(boost::asio::steady_timer* t) override { timer = t; }

    // Its place among the listener's live connections (LiveConnections), under that shelf's lock.
    ClientConnection* livePrev = nullptr;
    ClientConnection* liveNext = nullptr;
    unsigned liveShard = 0;
    bool tracked = false;
};

// Keeps a stream in its connection's list for as long as it lives.
struct StreamRegistration {
    StreamRegistration(ClientConnection& c, boost::asio::ip::tcp::socket& s) : conn(c), stream(&s) {
        conn.add(s);
    }
    ~StreamRegistration() { conn.remove(*stream); }
    StreamRegistration(const StreamRegistration&) = delete;
    StreamRegistration& operator=(const StreamRegistration&) = delete;
    ClientConnection& conn;
    boost::asio::ip::tcp::socket* stream;
};

} // namespace ostrevo::core

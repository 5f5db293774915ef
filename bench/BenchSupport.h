// Shared by the engine benchmarks: a loopback origin skeleton and the process's resident memory.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostrevo::bench {

// Listens on 127.0.0.1 with an ephemeral port and hands every accepted connection, on its own strand, to
// serve. Two threads run it; destruction stops them before serve's captures go away.
class LoopbackServer {
public:
    using Serve = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

    explicit LoopbackServer(Serve serve, int backlog = boost::asio::socket_base::max_listen_connections);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The CPU time its threads have spent so far: a bench that runs its origin inside the measured process
    // takes it off.
    double threadsCpuMs() const;

private:
    boost::asio::awaitable<void> accept();

    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

// Resident set size of this process.
long rssBytes();
// The most this process has been resident so far (its high-water mark).
long peakRssBytes();

// Resident memory sampled every intervalMs on a thread of its own: the most and the least seen.
class RssPeak {
public:
    explicit RssPeak(int intervalMs = 100);
    ~RssPeak();
    long least() const { return least_; }
    // Stops sampling; the most seen.
    long finish();

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::atomic<long> least_;
    std::thread thread_;
};

// The 1 KiB body an origin sends for a target: the target repeated, so every stored body differs from its
// neighbours and a body read back from the wrong place shows.
std::string bodyFor(std::string_view target);

// What a reader of the traffic pushes holds, counted by entry id ("e<number>"): a whole list (an array, or an
// object without "after") replaces it, a push of changes adds to it or, "cleared", starts it afresh. One
// callback thread.
class PushedEntries {
public:
    void apply(const char* bytes, std::size_t length);
    long count() const { return count_; }

private:
    std::vector<bool> held_;
    long count_ = 0;
};

} // namespace ostrevo::bench

// The watches on one I/O thread's idle upstream connections for their origin closing them (or sending what
// no request asked for): a peeking read that waits in the socket's reactor queue for the next readiness.
// A connection taken back for an exchange has its watch taken off that queue at once, so reuse completes no
// cancelled operation; a watch's storage is kept by its thread for the next connection shelved.
// Everything here runs on the thread that runs the context.
#pragma once

#include <boost/asio/execution_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrevo::core {

class IdleWatches {
public:
    // Told on the socket's thread that something came, unless the watch was stopped first.
    using Seen = void (*)(void* owner, void* subject, std::uint64_t number);
    class Watch;

    explicit IdleWatches(boost::asio::execution_context& context);
    ~IdleWatches();
    IdleWatches(const IdleWatches&) = delete;
    IdleWatches& operator=(const IdleWatches&) = delete;

    // Watches socket, which nothing else reads meanwhile; tries at once when the reactor has seen something
    // come since the socket's last read drained it.
    Watch& start(boost::asio::ip::tcp::socket& socket, Seen seen, void* owner, void* subject,
                 std::uint64_t number);
    // Ends watch on socket (before its socket closes): seen is not called after this.
    void stop(Watch& watch, boost::asio::ip::tcp::socket& socket) noexcept;

private:
    void done(Watch& watch) noexcept;

    boost::asio::execution_context& context_;
    void* reactor_ = nullptr;
    void* scheduler_ = nullptr;
    std::vector<std::unique_ptr<Watch>> watches_;
    std::vector<Watch*> spare_;
};

} // namespace ostrevo::core

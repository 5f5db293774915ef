// The deadlines of one I/O context's TCP streams, checked by one timer: each tick ends the operations of the
// streams whose deadline has passed. A stream joins at its first operation started with a deadline and leaves
// when it is destroyed; the timer runs while an operation with a deadline may be in progress. The context is
// run by one thread, and the list is touched on that thread only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <optional>

namespace ostrevo::core {

class TcpStream;

class StreamDeadlines : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;
    // How late after its deadline an operation may end: timeouts are seconds long.
    static constexpr std::chrono::milliseconds kTick{250};

    explicit StreamDeadlines(boost::asio::execution_context& context);
    ~StreamDeadlines() override;

    // The list of the context ex belongs to.
    static StreamDeadlines& of(const boost::asio::any_io_executor& ex);
    // Names the list of the context this thread runs, so its streams find it without the context's locked
    // service lookup; nullptr when the thread stops running it.
    static void serveThisThread(StreamDeadlines* deadlines);

    void add(TcpStream& stream);
    void remove(TcpStream& stream);
    // Starts the tick if it is not running.
    void wake() {
        if (!armed_)
            arm();
    }

private:
    void shutdown() override;
    void arm();
    void tick();

    TcpStream* head_ = nullptr;
    std::optional<boost::asio::steady_timer> timer_;
    bool armed_ = false;
    bool shutDown_ = false;
};

} // namespace ostrevo::core

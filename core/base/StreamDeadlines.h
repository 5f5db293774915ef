// The deadlines of one I/O context's TCP streams, checked by one timer: it sleeps until the earliest deadline
// of an operation in progress, then ends the operations of the streams whose deadline has passed. Deadlines
// are seconds away and pushed back by every read, so the timer is rarely re-armed and an idle connection costs
// its thread no wake before its deadline. A stream joins at its first operation started with a deadline and
// leaves when it is destroyed. The context is run by one thread, and the list is touched on that thread only.
#pragma once

#include "base/EarliestEndTimer.h"
#include "base/IntrusiveList.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>

#include <chrono>

namespace ostrevo::core {

class TcpStream;

class StreamDeadlines : public boost::asio::execution_context::service {
public:
    static boost::asio::execution_context::id id;
    using clock = std::chrono::steady_clock;
    // A deadline this much earlier than the one the timer waits for re-arms it; later ones wait for the next
    // look. Timeouts are seconds long.
    static constexpr std::chrono::milliseconds kSlack{250};

    explicit StreamDeadlines(boost::asio::execution_context& context);
    ~StreamDeadlines() override;

    // The list of the context ex belongs to.
    static StreamDeadlines& of(const boost::asio::any_io_executor& ex);
    // Names the list of the context this thread runs, so its streams find it without the context's locked
    // service lookup; nullptr when the thread stops running it.
    static void serveThisThread(StreamDeadlines* deadlines);

    void add(TcpStream& stream);
    void remove(TcpStream& stream);
    // An operation with this deadline is in progress: the timer wakes no later than it (within kSlack).
    void wake(clock::time_point deadline) { timer_.wake(deadline); }

private:
    void shutdown() override;
    clock::time_point look();

    IntrusiveList streams_;
    EarliestEndTimer timer_{[](void* self) { return static_cast<StreamDeadlines*>(self)->look(); }, this, kSlack};
};

} // namespace ostrevo::core

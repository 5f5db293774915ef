// One timer for the many ends one I/O thread keeps (idle connections' ends, streams' deadlines): it sleeps
// until the earliest, is re-armed only for an end earlier than the one it waits for, and at its wake has its
// owner handle everything past its end and name the next. Noting an end is then a compare, where a timer per
// end would arm and cancel a wait each time. The context is run by one thread; all here is touched on it.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <optional>

namespace ostrevo::core {

class EarliestEndTimer {
public:
    using clock = std::chrono::steady_clock;
    // Handles every end that has passed; answers the earliest one left, clock::time_point::max() for none.
    using Look = clock::time_point (*)(void* owner);

    // An end less than slack earlier than the one waited for re-arms nothing: it waits for the next look.
    EarliestEndTimer(Look look, void* owner, clock::duration slack = {});
    ~EarliestEndTimer();
    EarliestEndTimer(const EarliestEndTimer&) = delete;
    EarliestEndTimer& operator=(const EarliestEndTimer&) = delete;

    // Where the waits run: the first executor given; until then nothing is waited for.
    void use(const boost::asio::any_io_executor& ex) {
        if (!timer_ && !stopped_)
            timer_.emplace(ex);
    }
    // Something ends at end: the timer wakes no later than that (within slack).
    void wake(clock::time_point end) {
        if (end < rearmBefore_)
            arm(end);
    }
    // For the context's shutdown, before the timer's own service goes: nothing is waited for after this.
    void stop();

private:
    void arm(clock::time_point at);

    Look look_;
    void* owner_;
    clock::duration slack_;
    std::optional<boost::asio::steady_timer> timer_;
    // An end before this re-arms; max() while no wait is armed, min() once stopped.
    clock::time_point rearmBefore_ = clock::time_point::max();
    bool stopped_ = false;
};

} // namespace ostrevo::core

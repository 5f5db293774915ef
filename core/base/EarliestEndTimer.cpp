#include "base/EarliestEndTimer.h"

namespace ostrevo::core {

EarliestEndTimer::EarliestEndTimer(Look look, void* owner, clock::duration slack)
    : look_(look), owner_(owner), slack_(slack) {}

EarliestEndTimer::~EarliestEndTimer() = default;

void EarliestEndTimer::stop() {
    stopped_ = true;
    rearmBefore_ = clock::time_point::min();
    timer_.reset();
}

void EarliestEndTimer::arm(clock::time_point at) {
    if (!timer_)
        return;
    rearmBefore_ = at - slack_;
    // Moving the expiry aborts the wait before it; only the newest wait looks.
    timer_->expires_at(at);
    timer_->async_wait([this](const boost::system::error_code& ec) {
        if (ec)
            return;
        rearmBefore_ = clock::time_point::max();
        // With nothing left to wait for the timer stops, so a context whose work is done is not kept running.
        wake(look_(owner_));
    });
}

} // namespace ostrevo::core

// How long the notifier waits between two traffic pushes: a push may take at most a share of one core, and
// pushes never come closer than a floor, so a long capture costs the same share however large it grows.
#pragma once

#include <chrono>

namespace ostrevo::core {

class PushPacer {
public:
    // costShare: one push may cost at most 1/costShare of the time between two pushes.
    PushPacer(std::chrono::nanoseconds floor, unsigned costShare);

    // Records what the last push cost; answers the interval from its start to the next one.
    std::chrono::nanoseconds record(std::chrono::nanoseconds cost);
    std::chrono::nanoseconds interval() const { return interval_; }

private:
    std::chrono::nanoseconds floor_;
    unsigned costShare_;
    std::chrono::nanoseconds interval_;
};

} // namespace ostrevo::core

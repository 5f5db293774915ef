#include "engine/PushPacer.h"

#include <algorithm>

namespace ostrevo::core {

PushPacer::PushPacer(std::chrono::nanoseconds floor, unsigned costShare)
    : floor_(floor), costShare_(std::max(1u, costShare)), interval_(floor) {}

std::chrono::nanoseconds PushPacer::record(std::chrono::nanoseconds cost) {
    interval_ = std::max(floor_, std::max(cost, std::chrono::nanoseconds::zero()) * costShare_);
    return interval_;
}

} // namespace ostrevo::core

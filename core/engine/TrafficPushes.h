// What each traffic push carries (the contract is in ostrevo_core.h): pushes are numbered; the first one to a
// new listener and the first after a filter change hold the whole list, every other one only what changed
// since the push before, so a push costs what the traffic brought, not what the store holds.
#pragma once

#include "store/Filter.h"
#include "store/TrafficStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrevo::core {

class TrafficPushes {
public:
    // The text of the next push (notifier thread); empty when there is nothing to say. Without a listener
    // the changes are let go and the next push holds the whole list.
    std::string next(TrafficStore& store, std::shared_ptr<const FilterState> filter, bool listening);
    // The next push holds the whole list (a listener was registered). Any thread.
    void wholeListNext() { wholeDue_.store(true); }
    // Whether the last text next() gave holds the whole list (notifier thread).
    bool lastWasWholeList() const { return lastWhole_; }
    // The last push made has reached the listener: its callback returned (notifier thread).
    void markDelivered() { delivered_.store(seq_); }
    // The number of the last push delivered, 0 before the first. Any thread.
    std::uint64_t lastDelivered() const { return delivered_.load(); }

private:
    std::string wholeList(const TrafficStore& store, const FilterState& filter) const;
    std::string changes(const TrafficStore::Changes& changes, const FilterState& filter) const;

    std::atomic<bool> wholeDue_{true};
    std::atomic<std::uint64_t> delivered_{0};
    // Notifier thread: the number of the last push made and the filter it was built with.
    std::uint64_t seq_ = 0;
    bool lastWhole_ = false;
    std::shared_ptr<const FilterState> filter_;
};

} // namespace ostrevo::core

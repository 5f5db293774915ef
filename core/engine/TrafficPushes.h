// What each traffic push carries (the contract is in ostrevo_core.h): pushes are numbered; the first one to a
// new listener and the first after a filter change hold the whole list, every other one only what changed
// since the push before, so a push costs what the traffic brought, not what the store holds. A numbered read
// of the list stands for such a whole list: the listener holds it, so the next push names only changes.
#pragma once

#include "store/Filter.h"
#include "store/TrafficStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ostrevo::core {

class TrafficPushes {
public:
    // The text of the next push (notifier thread); empty when there is nothing to say. Without a listener
    // the changes are let go and the next push holds the whole list.
    std::string next(TrafficStore& store, std::shared_ptr<const FilterState> filter, bool listening);
    // The next push holds the whole list (a listener was registered). Any thread.
    void wholeListNext() { wholeDue_.store(true); }
    // Whether the next push would only name exchanges still under way, so waiting a moment for their
    // responses saves a push (notifier thread).
    bool onlyUnfinishedDue(const TrafficStore& store) const {
        return !wholeDue_.load() && store.onlyUnfinishedChanged();
    }
    // Whether the last text next() gave holds the whole list (notifier thread).
    bool lastWasWholeList() const { return lastWhole_; }
    // A read of the whole list with this filter is about to be built (any thread): it holds every push made
    // so far, whose number it answers, so the next push carries only what changed since that one, with this
    // filter, rather than the whole list.
    std::uint64_t readFrom(std::shared_ptr<const FilterState> filter);
    // The last push made has reached the listener: its callback returned (notifier thread).
    void markDelivered() { delivered_.store(seq_); }
    // The number of the last push delivered, 0 before the first. Any thread.
    std::uint64_t lastDelivered() const { return delivered_.load(); }

private:
    std::string wholeList(const TrafficStore& store, const FilterState& filter) const;
    std::string changes(const TrafficStore::Changes& changes, const FilterState& filter) const;

    std::atomic<bool> wholeDue_{true};
    std::atomic<std::uint64_t> delivered_{0};
    // Orders a push being made against a read taking its number. Under it: the number of the last push made
    // and the filter the listener's list was last built with.
    std::mutex mutex_;
    std::uint64_t seq_ = 0;
    bool lastWhole_ = false;
    std::shared_ptr<const FilterState> filter_;
};

} // namespace ostrevo::core

#include "engine/TrafficPushes.h"

#include <algorithm>
#include <vector>

namespace ostrevo::core {

namespace {

bool samePattern(const PinnedPattern& a, const PinnedPattern& b) {
    return a.id == b.id && a.name == b.name && a.domain == b.domain && a.pathPrefix == b.pathPrefix &&
           a.createdAt == b.createdAt;
}

// The app sends its filter state again when nothing in it changed; that must not cost a whole list.
bool sameFilter(const FilterState& a, const FilterState& b) {
    const auto samePinned = std::equal(a.pinned.begin(), a.pinned.end(), b.pinned.begin(), b.pinned.end(),
                                       samePattern);
    const bool sameSelected = a.selected.has_value() == b.selected.has_value() &&
                              (!a.selected || samePattern(*a.selected, *b.selected));
    return a.showAll == b.showAll && a.type == b.type && sameSelected && samePinned;
}

} // namespace

std::string TrafficPushes::next(TrafficStore& store, std::shared_ptr<const FilterState> filter, bool listening) {
    std::lock_guard lock(mutex_);
    // Taken also when no one listens, so the log of changes never outgrows one interval.
    const auto taken = store.takeChanges();
    lastWhole_ = false;
    if (!listening) {
        wholeDue_.store(true);
        return {};
    }
    // A new listener, a new filter, or a log too long to name: the whole list.
    const bool whole = wholeDue_.exchange(false) || taken.overflow || !filter_ ||
                       (filter != filter_ && !sameFilter(*filter, *filter_));
    std::string text = whole ? wholeList(store, *filter) : changes(taken, *filter);
    lastWhole_ = whole && !text.empty();
    if (!text.empty()) {
        ++seq_;
        filter_ = std::move(filter);
    }
    return text;
}

std::uint64_t TrafficPushes::readFrom(std::shared_ptr<const FilterState> filter) {
    std::lock_guard lock(mutex_);
    // The changes logged since the last push stay for the next one: those made before the read are in it
    // too, and applying them again changes nothing.
    wholeDue_.store(false);
    filter_ = std::move(filter);
    return seq_;
}

std::string TrafficPushes::wholeList(const TrafficStore& store, const FilterState& filter) const {
    const std::string head = "{\"seq\":" + std::to_string(seq_ + 1) + ",\"entries\":";
    std::string out = store.buildSnapshot(filter, head.size(), 1);
    out.replace(0, head.size(), head);
    out.push_back('}');
    return out;
}

std::string TrafficPushes::changes(const TrafficStore::Changes& taken, const FilterState& filter) const {
    std::vector<const EntryVersion*> shown;
    std::vector<std::uint64_t> removed;
    std::size_t bytes = 64;
    for (const auto& entry : taken.changed) {
        if (filter.accepts(*entry)) {
            shown.push_back(entry.get());
            bytes += entry->snapshotSize() + 1;
        } else {
            removed.push_back(entry->seq); // no longer passes the filter, if it ever did
        }
    }
    // Entries dropped by a clear go with it; any other entry no longer stored is named.
    if (!taken.cleared)
        removed.insert(removed.end(), taken.gone.begin(), taken.gone.end());
    if (!taken.cleared && shown.empty() && removed.empty())
        return {};
    std::sort(removed.begin(), removed.end());
    std::string out;
    out.reserve(bytes + removed.size() * 24);
    out += "{\"seq\":" + std::to_string(seq_ + 1) + ",\"after\":" + std::to_string(seq_);
    if (taken.cleared)
        out += ",\"cleared\":true";
    out += ",\"removed\":[";
    for (std::size_t i = 0; i < removed.size(); ++i) {
        if (i)
            out += ',';
        out += '"' + entryId(removed[i]) + '"';
    }
    out += "],\"entries\":[";
    std::string scratch;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i)
            out += ',';
        out += shown[i]->snapshotJson(scratch);
    }
    out += "]}";
    return out;
}

} // namespace ostrevo::core

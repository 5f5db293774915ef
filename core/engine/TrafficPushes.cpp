#include "engine/TrafficPushes.h"

#include "store/BodyFile.h"

#include <algorithm>
#include <span>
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

// The entries from first on whose texts lie one after another in the entry file: the recorder writes a
// batch's texts so, in the order of their entries, and one read brings them all back.
std::size_t textRun(const std::vector<const EntryVersion*>& shown, std::size_t first) {
    constexpr std::size_t kMostBytes = std::size_t{1} << 20;
    const TextPlace start = shown[first]->textPlace();
    if (!start.file)
        return 1;
    std::uint64_t end = start.at + shown[first]->snapshotSize();
    std::size_t n = 1;
    while (first + n < shown.size() && end - start.at < kMostBytes) {
        const EntryVersion& next = *shown[first + n];
        const TextPlace place = next.textPlace();
        if (place.file != start.file || place.at != end)
            break;
        end += next.snapshotSize();
        ++n;
    }
    return n;
}

// Appends the texts of run, comma-separated, read with one read; false (nothing appended) when it fails.
bool appendRun(std::span<const EntryVersion* const> run, std::string& out, std::string& scratch) {
    const TextPlace start = run.front()->textPlace();
    std::size_t bytes = 0;
    for (const EntryVersion* v : run)
        bytes += v->snapshotSize();
    scratch.resize(bytes);
    if (!start.file->readInto(start.at, static_cast<std::uint32_t>(bytes), scratch.data()))
        return false;
    std::size_t at = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
        if (k)
            out += ',';
        out.append(scratch, at, run[k]->snapshotSize());
        at += run[k]->snapshotSize();
    }
    return true;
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
    for (std::size_t i = 0; i < shown.size();) {
        if (i)
            out += ',';
        const std::size_t run = textRun(shown, i);
        if (run > 1 && appendRun({shown.data() + i, run}, out, scratch)) {
            i += run;
            continue;
        }
        out += shown[i]->snapshotJson(scratch);
        ++i;
    }
    out += "]}";
    return out;
}

} // namespace ostrevo::core

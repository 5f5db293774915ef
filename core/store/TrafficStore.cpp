#include "store/TrafficStore.h"

#include "store/RowText.h"
#include "store/SnapshotMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ostrevo::core {

TrafficStore::TrafficStore(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

namespace {

constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
// A rows build is split into slices on threads of their own past this many entries a slice.
constexpr std::size_t kRowsPerPart = 32768;
constexpr std::size_t kMostRowsParts = 4;

TrafficStore::Key keyOf(const EntryVersion& e) {
    return {e.timestamp, e.seq};
}

bool before(const EntryPtr& e, const TrafficStore::Key& key) {
    return keyOf(*e) < key;
}

bool after(const TrafficStore::Key& key, const EntryPtr& e) {
    return key < keyOf(*e);
}

// Where the entries for which comes(e) holds (a prefix of the list) end. Entries arrive nearly in key
// order, so that place is nearly always among the last few: it is looked for from the end in doubling
// steps, then by halves within the last step, touching a handful of entries instead of a path through a
// list of hundreds of thousands.
template <class Comes> std::size_t prefixEnd(const TrafficStore::Entries& entries, Comes comes) {
    std::size_t hi = entries.size(); // no entry from hi on comes before
    for (std::size_t step = 1; hi > 0; step *= 2) {
        const std::size_t probe = hi > step ? hi - step : 0;
        if (comes(entries[probe]))
            return static_cast<std::size_t>(
                std::partition_point(entries.begin() + static_cast<std::ptrdiff_t>(probe) + 1,
                                     entries.begin() + static_cast<std::ptrdiff_t>(hi), comes) -
                entries.begin());
        hi = probe;
    }
    return 0;
}

} // namespace

TrafficStore::Entries::const_iterator TrafficStore::locate(std::uint64_t seq) const {
    if (seq < firstSeq_ || seq - firstSeq_ >= timestampBySeq_.size())
        return entries_.end();
    const auto ts = timestampBySeq_[seq - firstSeq_];
    if (ts == kAbsent)
        return entries_.end();
    const Key key{ts, seq};
    const auto it = entries_.begin() + static_cast<std::ptrdiff_t>(
                                           prefixEnd(entries_, [&](const EntryPtr& e) { return before(e, key); }));
    return it != entries_.end() && (*it)->seq == seq ? it : entries_.end();
}

TrafficStore::Entries::iterator TrafficStore::locate(std::uint64_t seq) {
    const auto it = std::as_const(*this).locate(seq);
    return entries_.begin() + (it - entries_.cbegin());
}

void TrafficStore::changedAt(Entries::const_iterator at) const {
    changedFrom_ = std::min(changedFrom_, static_cast<std::size_t>(at - entries_.cbegin()));
}

void TrafficStore::noteChanged(const EntryVersion& entry, bool nameDue) {
    finishedChanged_ = finishedChanged_ || (entry.finished && !nameDue);
    if (overflow_)
        return;
    // Nobody has taken the log for a long while (no one is pushed to): past twice the list it says nothing
    // the list itself does not, so it is dropped for a mark.
    if (changedSeqs_.size() >= 2 * entries_.size() + 65536) {
        overflow_ = true;
        std::vector<std::uint64_t>().swap(changedSeqs_);
        return;
    }
    changedSeqs_.push_back(entry.seq);
}

void TrafficStore::insertLocked(EntryPtr entry, bool nameDue) {
    const auto seq = entry->seq;
    noteChanged(*entry, nameDue);
    if (timestampBySeq_.empty())
        firstSeq_ = seq;
    if (seq < firstSeq_) {
        timestampBySeq_.insert(timestampBySeq_.begin(), firstSeq_ - seq, kAbsent);
        firstSeq_ = seq;
    }
    if (seq - firstSeq_ >= timestampBySeq_.size())
        timestampBySeq_.resize(seq - firstSeq_ + 1, kAbsent);
    timestampBySeq_[seq - firstSeq_] = entry->timestamp;
    const Key key = keyOf(*entry);
    if (entries_.empty() || keyOf(*entries_.back()) < key) {
        changedAt(entries_.cend());
        entries_.push_back(std::move(entry));
    } else {
        const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(
                                               prefixEnd(entries_, [&](const EntryPtr& e) { return !after(key, e); }));
        changedAt(at);
        entries_.insert(at, std::move(entry));
    }
}

void TrafficStore::insert(EntryPtr entry, bool nameDue, bool announce) {
    {
        std::unique_lock lock(mutex_);
        if (auto stored = locate(entry->seq); stored != entries_.end()) {
            changedAt(stored);
            entries_.erase(stored);
        }
        insertLocked(std::move(entry), nameDue);
    }
    if (announce && onChange_)
        onChange_();
}

bool TrafficStore::update(EntryPtr entry, bool nameDue, bool announce) {
    {
        std::unique_lock lock(mutex_);
        auto stored = locate(entry->seq);
        if (stored == entries_.end())
            return false;
        if ((*stored)->breakpointUserAbort && !entry->breakpointUserAbort)
            return true;
        changedAt(stored);
        if ((*stored)->timestamp == entry->timestamp) {
            noteChanged(*entry, nameDue);
            *stored = std::move(entry);
        } else {
            entries_.erase(stored);
            insertLocked(std::move(entry), nameDue);
        }
    }
    if (announce && onChange_)
        onChange_();
    return true;
}

void TrafficStore::nameSettled(const std::vector<std::uint64_t>& seqs, bool announce) {
    bool settled = false;
    {
        std::unique_lock lock(mutex_);
        if (finishedChanged_ || overflow_)
            return;
        for (auto seq : seqs) {
            const auto stored = locate(seq);
            // The changes logged are few (taken by every push) and the newest are likeliest.
            if (stored != entries_.end() && (*stored)->finished &&
                std::find(changedSeqs_.rbegin(), changedSeqs_.rend(), seq) != changedSeqs_.rend()) {
                finishedChanged_ = settled = true;
                break;
            }
        }
    }
    if (settled && announce && onChange_)
        onChange_();
}

bool TrafficStore::replaceUnchanged(const EntryPtr& stored, EntryPtr with) {
    std::unique_lock lock(mutex_);
    auto it = locate(stored->seq);
    if (it == entries_.end() || *it != stored)
        return false;
    *it = std::move(with);
    return true;
}

std::uint64_t TrafficStore::lastStoredSeq() const {
    std::shared_lock lock(mutex_);
    return timestampBySeq_.empty() ? 0 : firstSeq_ + timestampBySeq_.size() - 1;
}

EntryPtr TrafficStore::find(std::uint64_t seq) const {
    std::shared_lock lock(mutex_);
    const auto it = locate(seq);
    return it == entries_.end() ? nullptr : *it;
}

EntryPtr TrafficStore::find(std::string_view id) const {
    auto seq = parseEntryId(id);
    return seq ? find(*seq) : nullptr;
}

TrafficStore::Entries TrafficStore::clear(const std::vector<std::uint64_t>& keep) {
    Entries dropped;
    {
        std::unique_lock lock(mutex_);
        dropped.swap(entries_);
        timestampBySeq_.clear();
        changedFrom_ = 0;
        // What changed before the clear is gone with it; the kept entries are logged again as they move back.
        std::vector<std::uint64_t>().swap(changedSeqs_);
        cleared_ = true;
        overflow_ = false;
        std::vector<std::uint64_t> kept = keep;
        std::sort(kept.begin(), kept.end());
        // Still in key order: the kept ones move back, the rest stay in dropped.
        auto rest = std::stable_partition(dropped.begin(), dropped.end(), [&](const EntryPtr& e) {
            return std::binary_search(kept.begin(), kept.end(), e->seq);
        });
        for (auto it = dropped.begin(); it != rest; ++it)
            insertLocked(std::move(*it));
        dropped.erase(dropped.begin(), rest);
    }
    if (onChange_)
        onChange_();
    return dropped;
}

TrafficStore::Changes TrafficStore::takeChanges() {
    Changes changes;
    std::vector<std::uint64_t> seqs;
    std::unique_lock lock(mutex_);
    seqs.swap(changedSeqs_);
    changes.cleared = std::exchange(cleared_, false);
    changes.overflow = std::exchange(overflow_, false);
    finishedChanged_ = false;
    if (changes.overflow)
        return changes;
    std::sort(seqs.begin(), seqs.end());
    seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
    changes.changed.reserve(seqs.size());
    for (const auto seq : seqs) {
        const auto it = std::as_const(*this).locate(seq);
        if (it != entries_.cend())
            changes.changed.push_back(*it);
        else
            changes.gone.push_back(seq);
    }
    lock.unlock();
    std::sort(changes.changed.begin(), changes.changed.end(),
              [](const EntryPtr& a, const EntryPtr& b) { return keyOf(*a) < keyOf(*b); });
    return changes;
}

bool TrafficStore::onlyUnfinishedChanged() const {
    std::shared_lock lock(mutex_);
    return !changedSeqs_.empty() && !finishedChanged_ && !cleared_ && !overflow_;
}

std::size_t TrafficStore::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

std::vector<EntryPtr> TrafficStore::ordered() const {
    std::shared_lock lock(mutex_);
    return entries_;
}

std::vector<EntryPtr> TrafficStore::kept(const FilterState& filter, std::size_t* jsonBytes) const {
    // Copied a slice at a time so an I/O thread storing an entry waits for one slice at most, never for
    // the whole list. A change that lands between slices marks the store dirty again: the next push has it.
    constexpr std::size_t kSlice = 2048;
    std::vector<EntryPtr> list;
    {
        std::shared_lock lock(mutex_);
        list.reserve(entries_.size() + kSlice);
    }
    std::optional<Key> last;
    for (bool more = true; more;) {
        std::shared_lock lock(mutex_);
        auto it = last ? std::upper_bound(entries_.begin(), entries_.end(), *last, after) : entries_.begin();
        for (std::size_t n = 0; it != entries_.end() && n < kSlice; ++it, ++n)
            list.push_back(*it);
        more = it != entries_.end();
        if (!list.empty())
            last = Key{list.back()->timestamp, list.back()->seq};
    }
    std::size_t total = 2;
    std::size_t n = 0;
    for (auto& e : list) {
        if (filter.accepts(*e)) {
            total += e->snapshotSize() + 1;
            list[n++] = std::move(e);
        }
    }
    list.resize(n);
    *jsonBytes = total;
    return list;
}

namespace {
char* writeSnapshot(char* p, const std::vector<EntryPtr>& list) {
    *p++ = '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            *p++ = ',';
        list[i]->copySnapshotJson(p);
        p += list[i]->snapshotSize();
    }
    *p++ = ']';
    return p;
}
} // namespace

std::string_view TrafficStore::buildTail(SnapshotBuffer& buffer) const {
    // The buffer's text for the entries before the first change is still the store's: every change since
    // the last build lowered changedFrom_ to its position. The first slice is copied under the same lock
    // that reads it, so the kept text and the tail join at one state of the list; later slices follow
    // the last key copied, as kept() does, and a change that lands between them lowers changedFrom_ again.
    constexpr std::size_t kSlice = 2048;
    auto& ends = buffer.entryEnds();
    std::vector<EntryPtr> tail;
    std::optional<Key> last;
    std::size_t from = 0;
    bool more = false;
    {
        std::unique_lock lock(mutex_);
        if (tailOwner_ == &buffer && buffer.tracksEntries())
            from = std::min({changedFrom_, ends.size(), entries_.size()});
        tailOwner_ = &buffer;
        changedFrom_ = entries_.size();
        auto it = entries_.begin() + static_cast<std::ptrdiff_t>(from);
        tail.reserve(static_cast<std::size_t>(entries_.end() - it) + kSlice);
        for (std::size_t n = 0; it != entries_.end() && n < kSlice; ++it, ++n)
            tail.push_back(*it);
        more = it != entries_.end();
    }
    ends.resize(from);
    while (more) {
        last = Key{tail.back()->timestamp, tail.back()->seq};
        std::shared_lock lock(mutex_);
        auto it = std::upper_bound(entries_.begin(), entries_.end(), *last, after);
        for (std::size_t n = 0; it != entries_.end() && n < kSlice; ++it, ++n)
            tail.push_back(*it);
        more = it != entries_.end();
    }
    const std::size_t keep = from ? static_cast<std::size_t>(ends[from - 1]) : 1;
    std::size_t bytes = keep + 1;
    for (const auto& e : tail)
        bytes += e->snapshotSize() + 1;
    char* out = buffer.extend(bytes, from ? keep : 0);
    if (!out) {
        buffer.setTracksEntries(false);
        return {};
    }
    out[0] = '[';
    char* p = out + keep;
    std::size_t count = from;
    ends.reserve(from + tail.size());
    for (const auto& e : tail) {
        if (count++)
            *p++ = ',';
        e->copySnapshotJson(p);
        p += e->snapshotSize();
        ends.push_back(static_cast<std::uint64_t>(p - out));
    }
    *p++ = ']';
    buffer.setTracksEntries(true);
    return {out, static_cast<std::size_t>(p - out)};
}

std::string_view TrafficStore::buildSnapshot(const FilterState& filter, SnapshotBuffer& buffer) const {
    if (filter.acceptsAll())
        return buildTail(buffer);
    buffer.setTracksEntries(false);
    std::size_t bytes = 0;
    const auto list = kept(filter, &bytes);
    char* out = buffer.reserve(bytes);
    if (!out)
        return {};
    char* end = writeSnapshot(out, list);
    return {out, static_cast<std::size_t>(end - out)};
}

std::string TrafficStore::buildSnapshot(const FilterState& filter, std::size_t prefixBytes,
                                        std::size_t suffixBytes) const {
    std::size_t bytes = 0;
    const auto list = kept(filter, &bytes);
    std::string out;
    out.reserve(prefixBytes + bytes + suffixBytes);
    adviseHugePages(out.data(), prefixBytes + bytes + suffixBytes);
    out.resize(prefixBytes + bytes);
    char* end = writeSnapshot(out.data() + prefixBytes, list);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

char* TrafficStore::buildSnapshotMalloc(const FilterState& filter, std::size_t prefixBytes,
                                        std::size_t* size) const {
    std::size_t bytes = 0;
    const auto list = kept(filter, &bytes);
    auto* out = static_cast<char*>(std::malloc(prefixBytes + bytes));
    if (!out)
        return nullptr;
    adviseHugePages(out, prefixBytes + bytes);
    char* end = writeSnapshot(out + prefixBytes, list);
    *size = static_cast<std::size_t>(end - out);
    return out;
}

char* TrafficStore::buildRowsMalloc(const FilterState& filter, const std::vector<std::uint64_t>& heldKeys,
                                    std::size_t prefixBytes, std::size_t* size) const {
    std::size_t jsonBytes = 0;
    const auto list = kept(filter, &jsonBytes);
    constexpr std::size_t kRecordHead = 20;
    constexpr std::uint32_t kHeld = 0xFFFFFFFF;
    // Measured, then written, in slices side by side: each slice knows where its records start once every
    // slice is measured, so the text is written once, in place.
    const std::size_t parts = std::clamp<std::size_t>(list.size() / kRowsPerPart, 1, kMostRowsParts);
    const auto bound = [&](std::size_t k) { return list.size() * k / parts; };
    std::vector<std::uint32_t> textSize(list.size());
    std::vector<std::size_t> partBytes(parts + 1, 0);
    const auto inParts = [&](const auto& part) {
        std::vector<std::thread> helpers;
        for (std::size_t k = 1; k < parts; ++k)
            helpers.emplace_back(part, k);
        part(0);
        for (auto& helper : helpers)
            helper.join();
    };
    inParts([&](std::size_t k) {
        std::string scratch; // the text of an entry kept in the entry file
        std::size_t bytes = 0;
        for (std::size_t i = bound(k); i < bound(k + 1); ++i) {
            const EntryVersion& entry = *list[i];
            const bool held = std::binary_search(heldKeys.begin(), heldKeys.end(), entry.rowKey);
            textSize[i] =
                held ? kHeld : static_cast<std::uint32_t>(writeRowText(entry.snapshotJson(scratch), nullptr));
            bytes += kRecordHead + (held ? 0 : textSize[i]);
        }
        partBytes[k + 1] = bytes;
    });
    partBytes[0] = prefixBytes;
    for (std::size_t k = 1; k <= parts; ++k)
        partBytes[k] += partBytes[k - 1];
    const std::size_t bytes = partBytes[parts];
    auto* out = static_cast<char*>(std::malloc(std::max<std::size_t>(bytes, 1)));
    if (!out)
        return nullptr;
    adviseHugePages(out, bytes);
    inParts([&](std::size_t k) {
        std::string scratch;
        char* p = out + partBytes[k];
        const auto putLittleEndian = [&p](std::uint64_t value, int width) {
            for (int i = 0; i < width; ++i)
                *p++ = static_cast<char>((value >> (8 * i)) & 0xFF);
        };
        for (std::size_t i = bound(k); i < bound(k + 1); ++i) {
            const EntryVersion& entry = *list[i];
            const bool held = textSize[i] == kHeld;
            putLittleEndian(entry.seq, 8);
            putLittleEndian(entry.rowKey, 8);
            putLittleEndian(held ? 0 : textSize[i], 4);
            if (!held)
                p += writeRowText(entry.snapshotJson(scratch), p);
        }
    });
    *size = bytes;
    return out;
}

} // namespace ostrevo::core

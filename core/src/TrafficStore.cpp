#include "TrafficStore.h"

#include "SnapshotMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace ostrevo::core {

TrafficStore::TrafficStore(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

void TrafficStore::insert(EntryPtr entry) {
    {
        std::unique_lock lock(mutex_);
        const auto seq = entry->seq;
        const auto ts = entry->timestamp;
        timestampBySeq_[seq] = ts;
        entries_[{ts, seq}] = std::move(entry);
    }
    if (onChange_)
        onChange_();
}

bool TrafficStore::update(EntryPtr entry) {
    {
        std::unique_lock lock(mutex_);
        const auto seq = entry->seq;
        const auto ts = entry->timestamp;
        auto it = timestampBySeq_.find(seq);
        if (it == timestampBySeq_.end())
            return false;
        if (auto stored = entries_.find({it->second, seq});
            stored != entries_.end() && stored->second->breakpointUserAbort && !entry->breakpointUserAbort)
            return true;
        if (it->second != ts) {
            entries_.erase({it->second, seq});
            it->second = ts;
        }
        entries_[{ts, seq}] = std::move(entry);
    }
    if (onChange_)
        onChange_();
    return true;
}

EntryPtr TrafficStore::find(std::uint64_t seq) const {
    std::shared_lock lock(mutex_);
    auto it = timestampBySeq_.find(seq);
    if (it == timestampBySeq_.end())
        return nullptr;
    auto e = entries_.find({it->second, seq});
    return e == entries_.end() ? nullptr : e->second;
}

EntryPtr TrafficStore::find(std::string_view id) const {
    auto seq = parseEntryId(id);
    return seq ? find(*seq) : nullptr;
}

TrafficStore::Entries TrafficStore::clear(const std::vector<std::uint64_t>& keep) {
    Entries dropped;
    decltype(timestampBySeq_) index;
    {
        std::unique_lock lock(mutex_);
        dropped.swap(entries_);
        index.swap(timestampBySeq_);
        for (const auto seq : keep) {
            const auto at = index.find(seq);
            if (at == index.end())
                continue;
            if (auto node = dropped.extract({at->second, seq})) {
                entries_.insert(std::move(node));
                timestampBySeq_.insert(index.extract(at));
            }
        }
    }
    if (onChange_)
        onChange_();
    return dropped;
}

std::size_t TrafficStore::size() const {
    std::shared_lock lock(mutex_);
    return entries_.size();
}

std::vector<EntryPtr> TrafficStore::ordered() const {
    std::vector<EntryPtr> out;
    std::shared_lock lock(mutex_);
    out.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        out.push_back(entry);
    return out;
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
        auto it = last ? entries_.upper_bound(*last) : entries_.begin();
        for (std::size_t n = 0; it != entries_.end() && n < kSlice; ++it, ++n)
            list.push_back(it->second);
        more = it != entries_.end();
        if (!list.empty())
            last = Key{list.back()->timestamp, list.back()->seq};
    }
    std::size_t total = 2;
    std::size_t n = 0;
    for (auto& e : list) {
        if (filter.accepts(*e)) {
            total += e->snapshotJson.size() + 1;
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
        const auto& json = list[i]->snapshotJson;
        std::memcpy(p, json.data(), json.size());
        p += json.size();
    }
    *p++ = ']';
    return p;
}
} // namespace

std::string_view TrafficStore::buildSnapshot(const FilterState& filter, SnapshotBuffer& buffer) const {
    std::size_t bytes = 0;
    const auto list = kept(filter, &bytes);
    char* out = buffer.reserve(bytes);
    if (!out)
        return {};
    char* end = writeSnapshot(out, list);
    return {out, static_cast<std::size_t>(end - out)};
}

std::string TrafficStore::buildSnapshot(const FilterState& filter, std::size_t prefixBytes) const {
    std::size_t bytes = 0;
    const auto list = kept(filter, &bytes);
    std::string out;
    out.reserve(prefixBytes + bytes);
    adviseHugePages(out.data(), prefixBytes + bytes);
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

} // namespace ostrevo::core

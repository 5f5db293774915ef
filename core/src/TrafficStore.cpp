#include "TrafficStore.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
    auto list = ordered();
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
// Snapshots of large stores run to tens of megabytes of fresh memory; with transparent huge pages the
// kernel faults that in 2 MiB at a time instead of 4 KiB, which dominates the build time otherwise.
void adviseHugePages(char* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    if (size < 4 * kHuge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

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

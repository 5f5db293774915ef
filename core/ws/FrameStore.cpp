#include "ws/FrameStore.h"

#include "base/Limits.h"
#include "store/Entry.h"
#include "ws/SnapshotJson.h"

namespace ostrevo::core::ws {

std::shared_ptr<ConnectionRecord> FrameStore::open(std::uint64_t seq) {
    auto record = std::make_shared<ConnectionRecord>(nowMs(), limits::kWebSocketFramesKept,
                                                     limits::kWebSocketTextBudget);
    std::lock_guard lock(mutex_);
    records_[seq] = record;
    return record;
}

std::shared_ptr<ConnectionRecord> FrameStore::find(std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(seq);
    return it == records_.end() ? nullptr : it->second;
}

std::optional<std::string> FrameStore::snapshotJson(std::string_view entryId) const {
    const auto seq = parseEntryId(entryId);
    if (!seq)
        return std::nullopt;
    auto record = find(*seq);
    if (!record)
        return std::nullopt;
    // The copy is taken under the record's lock; writing the JSON is not.
    return serializeSnapshot(entryId, record->copy());
}

void FrameStore::drop(const std::vector<std::uint64_t>& seqs) {
    std::vector<std::shared_ptr<ConnectionRecord>> released;
    std::lock_guard lock(mutex_);
    for (auto seq : seqs) {
        auto it = records_.find(seq);
        if (it != records_.end()) {
            released.push_back(std::move(it->second));
            records_.erase(it);
        }
    }
}

void FrameStore::closeAll(std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    for (auto& [seq, record] : records_)
        record->markClosed(atMs);
}

} // namespace ostrevo::core::ws

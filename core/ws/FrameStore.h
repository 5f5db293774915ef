// Frame records of the WebSocket exchanges, by entry sequence number.
#pragma once

#include "ws/ConnectionRecord.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrevo::core::ws {

class FrameStore {
public:
    // A fresh record for the entry, open from now.
    std::shared_ptr<ConnectionRecord> open(std::uint64_t seq);
    std::shared_ptr<ConnectionRecord> find(std::uint64_t seq) const;
    // The snapshot JSON for an entry id, or nothing when there is no record under it.
    std::optional<std::string> snapshotJson(std::string_view entryId) const;
    void drop(const std::vector<std::uint64_t>& seqs);
    // Stopping the engine ends every connection.
    void closeAll(std::uint64_t atMs);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ConnectionRecord>> records_;
};

} // namespace ostrevo::core::ws

// The recorded frames of one WebSocket connection. Relay threads append, the C boundary copies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core::ws {

enum class Direction : std::uint8_t { clientToServer, serverToClient };

struct RecordedFrame {
    std::int64_t index = 0;
    Direction direction = Direction::clientToServer;
    std::uint8_t opcode = 0; // raw; names come from opcodeName
    bool fin = false;
    // Points into a block shared with other frames, so a copy of the record is cheap.
    std::shared_ptr<const char> textData;
    std::size_t textSize = 0;
    std::int64_t payloadBytes = 0;
    bool truncated = false;
    std::uint64_t timestampMs = 0;

    std::string_view text() const { return {textData.get(), textSize}; }
};

struct RecordCopy {
    std::uint64_t connectedAtMs = 0;
    std::optional<std::uint64_t> closedAtMs;
    std::int64_t frameCount = 0;
    std::vector<RecordedFrame> frames;
};

class ConnectionRecord {
public:
    ConnectionRecord(std::uint64_t connectedAtMs, std::size_t framesKept, std::size_t textBudget);

    // Numbers the frame, keeps it and drops the oldest past either bound. True when this frame completes
    // the close handshake (a close has now gone both ways).
    bool append(RecordedFrame frame);
    // The same for the frames of one read, in order, under one lock. batch comes back holding the frames
    // that were dropped, so that their texts are released outside the lock and the vector is reused.
    bool append(std::vector<RecordedFrame>& batch);
    // Sets closed_at the first time; later calls change nothing.
    void markClosed(std::uint64_t atMs);
    RecordCopy copy() const;

private:
    // Takes one frame under the lock; a dropped frame goes to dropped.
    bool take(RecordedFrame& frame, RecordedFrame* dropped, bool* droppedOne);

    mutable std::mutex mutex_;
    const std::size_t framesKept_;
    const std::size_t textBudget_;
    std::uint64_t connectedAtMs_;
    std::optional<std::uint64_t> closedAtMs_;
    std::int64_t nextIndex_ = 0;
    std::size_t textBytes_ = 0;
    bool closeSent_[2] = {false, false};
    // A ring of the kept frames, oldest at head_: grows to its bound, then slots are reused in place.
    std::vector<RecordedFrame> frames_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

} // namespace ostrevo::core::ws

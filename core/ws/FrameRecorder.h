// Feeds one direction of a relayed WebSocket stream into the connection's record.
#pragma once

#include "ws/ConnectionRecord.h"
#include "ws/FrameParser.h"
#include "ws/TextBlocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrevo::core::ws {

class FrameRecorder final : private FrameSink {
public:
    // The two directions of a connection share pool: memory one direction's dropped frames leave is
    // filled by either.
    FrameRecorder(std::shared_ptr<ConnectionRecord> record, Direction direction,
                  std::shared_ptr<TextBlockPool> pool = std::make_shared<TextBlockPool>());

    // Returns true when these bytes completed the close handshake. The frames they complete go into the
    // record together, stamped with one time.
    bool feed(const std::uint8_t* data, std::size_t size);

private:
    void onFrame(const ParsedFrame& frame) override;

    std::shared_ptr<ConnectionRecord> record_;
    Direction direction_;
    FrameParser parser_;
    TextBlocks texts_;
    // Reused from read to read: recording a frame allocates nothing of its own.
    std::vector<RecordedFrame> batch_;
    std::string scratch_;
    std::uint64_t feedAtMs_ = 0;
};

} // namespace ostrevo::core::ws

// Feeds one direction of a relayed WebSocket stream into the connection's record.
#pragma once

#include "ws/ConnectionRecord.h"
#include "ws/FrameParser.h"
#include "ws/TextBlocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostrevo::core::ws {

class FrameRecorder final : private FrameSink {
public:
    FrameRecorder(std::shared_ptr<ConnectionRecord> record, Direction direction);

    // Returns true when these bytes completed the close handshake.
    bool feed(const std::uint8_t* data, std::size_t size);

private:
    void onFrame(const ParsedFrame& frame) override;

    std::shared_ptr<ConnectionRecord> record_;
    Direction direction_;
    FrameParser parser_;
    TextBlocks texts_;
    bool handshakeDone_ = false;
};

} // namespace ostrevo::core::ws

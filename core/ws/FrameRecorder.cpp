#include "ws/FrameRecorder.h"

#include "Entry.h"
#include "Limits.h"
#include "ws/PayloadText.h"

namespace ostrevo::core::ws {

FrameRecorder::FrameRecorder(std::shared_ptr<ConnectionRecord> record, Direction direction)
    : record_(std::move(record)), direction_(direction), parser_(limits::kWebSocketPayloadText) {}

bool FrameRecorder::feed(const std::uint8_t* data, std::size_t size) {
    if (!record_ || parser_.stopped())
        return false;
    handshakeDone_ = false;
    parser_.feed(data, size, *this);
    return handshakeDone_;
}

void FrameRecorder::onFrame(const ParsedFrame& frame) {
    RecordedFrame out;
    out.direction = direction_;
    out.timestampMs = nowMs();
    if (frame.unframeable) {
        // Opcode 3 has no name: the frame shows as "unknown".
        out.opcode = 3;
        out.fin = frame.fin;
    } else {
        const bool cut = frame.payloadBytes > frame.kept.size();
        out.opcode = frame.opcode;
        out.fin = frame.fin;
        out.payloadBytes = static_cast<std::int64_t>(frame.payloadBytes);
        out.truncated = frame.payloadBytes > limits::kWebSocketPayloadText;
        const std::string text = payloadText(frame.opcode, frame.compressed, frame.kept, cut);
        out.textData = texts_.store(text);
        out.textSize = text.size();
    }
    if (record_->append(std::move(out)))
        handshakeDone_ = true;
}

} // namespace ostrevo::core::ws

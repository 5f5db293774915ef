#include "ws/FrameRecorder.h"

#include "base/Limits.h"
#include "store/Entry.h"
#include "ws/PayloadText.h"

namespace ostrevo::core::ws {

FrameRecorder::FrameRecorder(std::shared_ptr<ConnectionRecord> record, Direction direction,
                             std::shared_ptr<TextBlockPool> pool)
    : record_(std::move(record)), direction_(direction), parser_(limits::kWebSocketPayloadText),
      texts_(std::move(pool)) {}

bool FrameRecorder::feed(const std::uint8_t* data, std::size_t size) {
    if (!record_ || parser_.stopped())
        return false;
    feedAtMs_ = 0;
    parser_.feed(data, size, *this);
    return !batch_.empty() && record_->append(batch_);
}

void FrameRecorder::onFrame(const ParsedFrame& frame) {
    if (!feedAtMs_)
        feedAtMs_ = nowMs();
    RecordedFrame& out = batch_.emplace_back();
    out.direction = direction_;
    out.timestampMs = feedAtMs_;
    if (frame.unframeable) {
        // Opcode 3 has no name: the frame shows as "unknown".
        out.opcode = 3;
        out.fin = frame.fin;
        return;
    }
    const bool cut = frame.payloadBytes > frame.kept.size();
    out.opcode = frame.opcode;
    out.fin = frame.fin;
    out.payloadBytes = static_cast<std::int64_t>(frame.payloadBytes);
    out.truncated = frame.payloadBytes > limits::kWebSocketPayloadText;
    const std::string_view text = payloadTextView(frame.opcode, frame.compressed, frame.kept, cut, scratch_);
    out.textData = texts_.store(text);
    out.textSize = text.size();
}

} // namespace ostrevo::core::ws

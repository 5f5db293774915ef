#include "ws/ConnectionRecord.h"

#include <utility>

namespace ostrevo::core::ws {

ConnectionRecord::ConnectionRecord(std::uint64_t connectedAtMs, std::size_t framesKept,
                                   std::size_t textBudget)
    : framesKept_(framesKept), textBudget_(textBudget), connectedAtMs_(connectedAtMs) {}

bool ConnectionRecord::append(RecordedFrame frame) {
    const std::size_t size = frame.textSize;
    std::vector<RecordedFrame> dropped; // released outside the lock
    bool handshakeDone = false;
    {
        std::lock_guard lock(mutex_);
        frame.index = nextIndex_++;
        if (frame.opcode == 8) {
            const bool before = closeSent_[0] && closeSent_[1];
            closeSent_[static_cast<int>(frame.direction)] = true;
            handshakeDone = !before && closeSent_[0] && closeSent_[1];
        }
        frames_.push_back(std::move(frame));
        textBytes_ += size;
        while (frames_.size() > framesKept_ || (textBytes_ > textBudget_ && frames_.size() > 1)) {
            textBytes_ -= frames_.front().textSize;
            dropped.push_back(std::move(frames_.front()));
            frames_.pop_front();
        }
    }
    return handshakeDone;
}

void ConnectionRecord::markClosed(std::uint64_t atMs) {
    std::lock_guard lock(mutex_);
    if (!closedAtMs_)
        closedAtMs_ = atMs;
}

RecordCopy ConnectionRecord::copy() const {
    RecordCopy out;
    std::lock_guard lock(mutex_);
    out.connectedAtMs = connectedAtMs_;
    out.closedAtMs = closedAtMs_;
    out.frameCount = nextIndex_;
    out.frames.assign(frames_.begin(), frames_.end());
    return out;
}

} // namespace ostrevo::core::ws

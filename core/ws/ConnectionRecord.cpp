#include "ws/ConnectionRecord.h"

#include <algorithm>
#include <utility>

namespace ostrevo::core::ws {

ConnectionRecord::ConnectionRecord(std::uint64_t connectedAtMs, std::size_t framesKept,
                                   std::size_t textBudget)
    : framesKept_(std::max<std::size_t>(framesKept, 1)), textBudget_(textBudget),
      connectedAtMs_(connectedAtMs) {}

bool ConnectionRecord::take(RecordedFrame& frame, RecordedFrame* dropped, bool* droppedOne) {
    bool handshakeDone = false;
    frame.index = nextIndex_++;
    if (frame.opcode == 8) {
        const bool before = closeSent_[0] && closeSent_[1];
        closeSent_[static_cast<int>(frame.direction)] = true;
        handshakeDone = !before && closeSent_[0] && closeSent_[1];
    }
    *droppedOne = false;
    const std::size_t size = frame.textSize;
    if (count_ == framesKept_) {
        // Full: the oldest slot takes the new frame.
        RecordedFrame& oldest = frames_[head_];
        textBytes_ -= oldest.textSize;
        *dropped = std::move(oldest);
        *droppedOne = true;
        oldest = std::move(frame);
        head_ = (head_ + 1) % frames_.size();
    } else {
        if (count_ == frames_.size()) {
            // Unroll the ring into a larger one, oldest first.
            std::vector<RecordedFrame> grown(std::min(framesKept_, std::max<std::size_t>(16, count_ * 2)));
            for (std::size_t i = 0; i < count_; ++i)
                grown[i] = std::move(frames_[(head_ + i) % frames_.size()]);
            frames_ = std::move(grown);
            head_ = 0;
        }
        frames_[(head_ + count_) % frames_.size()] = std::move(frame);
        ++count_;
    }
    textBytes_ += size;
    return handshakeDone;
}

bool ConnectionRecord::append(RecordedFrame frame) {
    std::vector<RecordedFrame> batch;
    batch.push_back(std::move(frame));
    return append(batch);
}

bool ConnectionRecord::append(std::vector<RecordedFrame>& batch) {
    bool handshakeDone = false;
    {
        std::lock_guard lock(mutex_);
        // Dropped frames fill the slots of batch already taken, so their texts go outside the lock.
        std::size_t out = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            RecordedFrame dropped;
            bool droppedOne = false;
            if (take(batch[i], &dropped, &droppedOne))
                handshakeDone = true;
            if (droppedOne)
                batch[out++] = std::move(dropped);
            // Over the text budget: the oldest go, the newest frame always stays.
            while (textBytes_ > textBudget_ && count_ > 1) {
                RecordedFrame& oldest = frames_[head_];
                textBytes_ -= oldest.textSize;
                if (out <= i)
                    batch[out++] = std::move(oldest);
                oldest = RecordedFrame{};
                head_ = (head_ + 1) % frames_.size();
                --count_;
            }
        }
    }
    batch.clear();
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
    out.frames.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i)
        out.frames.push_back(frames_[(head_ + i) % frames_.size()]);
    return out;
}

} // namespace ostrevo::core::ws

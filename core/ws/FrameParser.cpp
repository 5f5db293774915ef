#include "ws/FrameParser.h"

#include <algorithm>
#include <cstring>

namespace ostrevo::core::ws {

namespace {

// XORs the mask eight bytes at a time; offset is where in the payload bytes starts.
void unmask(char* bytes, std::size_t size, std::uint64_t offset, const std::array<std::uint8_t, 4>& mask) {
    std::uint8_t rotated[8];
    for (int k = 0; k < 8; ++k)
        rotated[k] = mask[(offset + k) & 3];
    std::uint64_t word;
    std::memcpy(&word, rotated, 8);
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, bytes + k, 8);
        chunk ^= word;
        std::memcpy(bytes + k, &chunk, 8);
    }
    for (; k < size; ++k)
        bytes[k] = static_cast<char>(bytes[k] ^ rotated[k & 7]);
}

} // namespace

FrameParser::FrameParser(std::size_t keepBytes) : keepBytes_(keepBytes) {}

bool FrameParser::headComplete() {
    // Two bytes tell how many more the head has: extended length and mask key.
    if (headHave_ == 2 && headNeed_ == 2) {
        const std::uint8_t len7 = head_[1] & 0x7F;
        masked_ = (head_[1] & 0x80) != 0;
        headNeed_ = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + (masked_ ? 4 : 0);
        if (headNeed_ > 2)
            return false;
    }
    if (headHave_ < headNeed_)
        return false;
    fin_ = (head_[0] & 0x80) != 0;
    opcode_ = head_[0] & 0x0F;
    const std::uint8_t len7 = head_[1] & 0x7F;
    std::size_t at = 2;
    if (len7 == 126) {
        length_ = (std::uint64_t(head_[2]) << 8) | head_[3];
        at = 4;
    } else if (len7 == 127) {
        length_ = 0;
        for (int i = 0; i < 8; ++i)
            length_ = (length_ << 8) | head_[2 + i];
        at = 10;
    } else {
        length_ = len7;
    }
    if (masked_)
        std::copy_n(head_.begin() + at, 4, mask_.begin());
    return true;
}

void FrameParser::feed(const std::uint8_t* data, std::size_t size, FrameSink& sink) {
    std::size_t i = 0;
    while (i < size && state_ != State::stopped) {
        if (state_ == State::head) {
            const std::size_t take = std::min(headNeed_ - headHave_, size - i);
            std::copy_n(data + i, take, head_.begin() + headHave_);
            headHave_ += take;
            i += take;
            if (!headComplete())
                continue;
            const bool control = (opcode_ & 0x08) != 0;
            if ((length_ >> 63) != 0 || (control && (length_ > 125 || !fin_))) {
                stop(sink);
                return;
            }
            // A message's first frame says whether its payload is compressed; continuations inherit it.
            if (opcode_ == 1 || opcode_ == 2)
                messageCompressed_ = (head_[0] & 0x40) != 0;
            seen_ = 0;
            kept_.clear();
            if (kept_.capacity() < keepBytes_ && length_ > 0)
                kept_.reserve(keepBytes_);
            state_ = State::payload;
            if (length_ == 0)
                finishFrame(sink);
            continue;
        }
        // Payload: keep the head of it, unmasked, and skip the rest.
        const std::uint64_t left = length_ - seen_;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, size - i));
        if (seen_ < keepBytes_) {
            const std::size_t keep =
                static_cast<std::size_t>(std::min<std::uint64_t>(take, keepBytes_ - seen_));
            const std::size_t from = kept_.size();
            kept_.append(reinterpret_cast<const char*>(data + i), keep);
            if (masked_)
                unmask(kept_.data() + from, keep, seen_, mask_);
        }
        seen_ += take;
        i += take;
        if (seen_ == length_)
            finishFrame(sink);
    }
}

void FrameParser::finishFrame(FrameSink& sink) {
    ParsedFrame f;
    f.opcode = opcode_;
    f.fin = fin_;
    f.compressed = (opcode_ == 0 || opcode_ == 1 || opcode_ == 2) && messageCompressed_;
    f.payloadBytes = length_;
    f.kept = kept_;
    sink.onFrame(f);
    state_ = State::head;
    headHave_ = 0;
    headNeed_ = 2;
}

void FrameParser::stop(FrameSink& sink) {
    ParsedFrame f;
    f.unframeable = true;
    f.fin = true;
    sink.onFrame(f);
    state_ = State::stopped;
    kept_.clear();
    kept_.shrink_to_fit();
}

} // namespace ostrevo::core::ws

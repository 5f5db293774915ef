// A passive reader of one direction of a WebSocket stream: it sees the relayed bytes and reports each frame
// once it is complete, without changing or holding up the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrevo::core::ws {

struct ParsedFrame {
    std::uint8_t opcode = 0; // raw 4-bit opcode
    bool fin = false;
    bool compressed = false;        // RSV1 on the message this frame belongs to
    std::uint64_t payloadBytes = 0; // as declared
    std::string_view kept;          // the first bytes of the payload, unmasked
    bool unframeable = false;       // the stream lost sync here; nothing follows
};

class FrameSink {
public:
    virtual void onFrame(const ParsedFrame& frame) = 0;

protected:
    ~FrameSink() = default;
};

class FrameParser {
public:
    explicit FrameParser(std::size_t keepBytes);

    // Bytes may be split anywhere; state is constant and nothing is allocated per byte.
    void feed(const std::uint8_t* data, std::size_t size, FrameSink& sink);
    bool stopped() const { return state_ == State::stopped; }

private:
    enum class State { head, payload, stopped };

    bool headComplete();
    void finishFrame(FrameSink& sink);
    void stop(FrameSink& sink);

    std::size_t keepBytes_;
    State state_ = State::head;
    std::array<std::uint8_t, 14> head_{};
    std::size_t headHave_ = 0;
    std::size_t headNeed_ = 2;
    std::uint8_t opcode_ = 0;
    bool fin_ = false;
    bool masked_ = false;
    bool messageCompressed_ = false;
    std::array<std::uint8_t, 4> mask_{};
    std::uint64_t length_ = 0;
    std::uint64_t seen_ = 0;
    std::string kept_;
};

} // namespace ostrevo::core::ws

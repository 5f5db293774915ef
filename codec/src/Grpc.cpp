// gRPC and grpc-web(-text) message framing rendered as text.
#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <cctype>

namespace ostrevo::codec {

std::string truncateUtf8(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    text += "…";
    return text;
}

namespace {

struct Frame {
    unsigned char flags;
    std::string_view message;
};

bool isGrpcWebText(std::string_view contentType) {
    std::string lowered(contentType);
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered.find("grpc-web-text") != std::string::npos;
}

// The body as a sequence of length-prefixed frames; none unless it is exactly that.
std::optional<std::vector<Frame>> readFrames(std::string_view body) {
    std::vector<Frame> frames;
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body.size() - pos < 5) {
            return std::nullopt;
        }
        const auto flags = static_cast<unsigned char>(body[pos]);
        std::uint32_t length = 0;
        for (int k = 1; k <= 4; ++k) {
            length = (length << 8) | static_cast<unsigned char>(body[pos + k]);
        }
        pos += 5;
        if (length > body.size() - pos) {
            return std::nullopt;
        }
        frames.push_back({flags, body.substr(pos, length)});
        pos += length;
    }
    return frames;
}

void appendTrailers(std::string& out, std::string_view trailers) {
    out += "Trailers:";
    std::size_t start = 0;
    while (start < trailers.size()) {
        std::size_t end = trailers.find('\n', start);
        if (end == std::string_view::npos) {
            end = trailers.size();
        }
        std::string_view line = trailers.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            out += "\n";
            out += line;
        }
        start = end + 1;
    }
}

void appendMessage(std::string& out, int number, const Frame& frame) {
    out += "Message " + std::to_string(number) + " (" + std::to_string(frame.message.size()) + " bytes)";
    std::string_view message = frame.message;
    std::string inflated;
    if (frame.flags & 0x01) {
        // Rendering is called on the UI thread: a frame that inflates beyond this is shown compressed.
        constexpr std::size_t kMaxFrameInflate = 4u * 1024 * 1024;
        if (gunzip(message, inflated, kMaxFrameInflate) == DecodeStatus::Ok) {
            message = inflated;
        } else {
            out += "\n(compressed, " + std::to_string(frame.message.size()) + " bytes)";
            // Hex lines are ~4.4 times their bytes; never render more than the cap can hold.
            out += "\n" + hexDump(frame.message.substr(0, kMaxGrpcTextSize / 4));
            return;
        }
    }
    if (message.empty()) {
        return;
    }
    if (auto dump = dumpProtobufWireFormat(message, 0)) {
        out += "\n" + *dump;
    } else {
        out += "\n" + hexDump(message.substr(0, kMaxGrpcTextSize / 4));
    }
}

} // namespace

std::optional<std::string> decodeGrpc(std::string_view contentType, std::string_view body) {
    std::string decoded;
    if (isGrpcWebText(contentType)) {
        auto raw = decodeBase64(body);
        if (!raw) {
            return std::nullopt;
        }
        decoded = std::move(*raw);
        body = decoded;
    }
    if (body.empty()) {
        return std::nullopt;
    }
    // Frames first, so a body that is not exactly a sequence of frames costs no rendering.
    const std::optional<std::vector<Frame>> frames = readFrames(body);
    if (!frames) {
        return std::nullopt;
    }
    std::string out;
    int messageNumber = 0;
    for (const Frame& frame : *frames) {
        if (out.size() > kMaxGrpcTextSize) {
            break;
        }
        if (!out.empty()) {
            out += "\n\n";
        }
        if (frame.flags & 0x80) {
            appendTrailers(out, frame.message);
        } else {
            appendMessage(out, ++messageNumber, frame);
        }
    }
    return truncateUtf8(std::move(out), kMaxGrpcTextSize);
}

} // namespace ostrevo::codec

#include "Fixtures.h"

#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>

using namespace ostrevo::codec;
using fixtures::bytes;

namespace {

std::string frame(unsigned char flags, std::string_view message) {
    std::string out;
    out.push_back(static_cast<char>(flags));
    const auto n = static_cast<std::uint32_t>(message.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((n >> shift) & 0xff));
    }
    return out + std::string(message);
}

std::string base64(std::string_view data) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) {
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        if (i + 2 < data.size()) {
            v |= static_cast<unsigned char>(data[i + 2]);
        }
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < data.size() ? alphabet[v & 63] : '=');
    }
    return out;
}

const std::string kVarint = bytes({0x08, 0x96, 0x01});
const std::string kTrailers = "grpc-status: 0\r\ngrpc-message: OK\r\n";

TEST(Grpc, RendersFramesOfEachKind) {
    const std::string twoMessagesAndTrailers = frame(0, kVarint) + frame(0, "") + frame(0x80, kTrailers);
    const std::string gzFrame = frame(1, fixtures::gzip(kVarint));
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::optional<std::string> text;
    } cases[] = {
        {"grpc-web with trailers", "application/grpc-web+proto", twoMessagesAndTrailers,
         "Message 1 (3 bytes)\n1: 150\n\nMessage 2 (0 bytes)\n\nTrailers:\ngrpc-status: 0\ngrpc-message: OK"},
        {"grpc-web-text in padded segments", "Application/GRPC-Web-Text",
         base64(frame(0, kVarint)) + base64(frame(0x80, kTrailers)),
         "Message 1 (3 bytes)\n1: 150\n\nTrailers:\ngrpc-status: 0\ngrpc-message: OK"},
        {"gzip-compressed message", "application/grpc", gzFrame,
         "Message 1 (" + std::to_string(gzFrame.size() - 5) + " bytes)\n1: 150"},
        {"compressed without gzip magic", "application/grpc", frame(1, "abc"),
         "Message 1 (3 bytes)\n(compressed, 3 bytes)\n" + hexDump("abc")},
        {"not wire format", "application/grpc", frame(0, "\xff\xff"),
         "Message 1 (2 bytes)\n" + hexDump("\xff\xff")},
        {"truncated frame", "application/grpc", frame(0, kVarint).substr(0, 7), std::nullopt},
        {"extra byte after the frames", "application/grpc", frame(0, kVarint) + "x", std::nullopt},
        {"short prefix", "application/grpc", bytes({0, 0, 0}), std::nullopt},
        {"empty", "application/grpc", "", std::nullopt},
        {"broken base64", "application/grpc-web-text", "AAAA=A", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeGrpc(c.contentType, c.body), c.text) << c.name;
    }
}

TEST(Grpc, LongRenderingsAreCut) {
    // One message with many string fields renders far beyond the cap.
    std::string message;
    for (int i = 0; i < 20000; ++i) {
        message += std::string("\x0a\x14") + "abcdefghijklmnopqrst";
    }
    const auto text = decodeGrpc("application/grpc", frame(0, message));
    ASSERT_TRUE(text.has_value());
    EXPECT_LE(text->size(), kMaxGrpcTextSize + 3);
    EXPECT_EQ(text->substr(text->size() - 3), "…");
}

} // namespace

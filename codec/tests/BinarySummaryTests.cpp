#include "Fixtures.h"

#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>

using namespace ostrevo::codec;
using fixtures::bytes;

namespace {

TEST(ProtobufDump, RendersWellFormedMessages) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> dump;
    } cases[] = {
        {"varint", bytes({0x08, 0x96, 0x01}), "1: 150"},
        {"string", std::string("\x12\x07testing"), "2: \"testing\""},
        {"escaped string",
         std::string("\x12\x08"
                     "a\"b\\c\nd\r"),
         "2: \"a\\\"b\\\\c\\nd\\r\""},
        {"non-ASCII string", std::string("\x12\x0c") + "привет", "2: \"привет\""},
        {"nested", bytes({0x1a, 0x03, 0x08, 0x96, 0x01}), "3 {\n  1: 150\n}"},
        {"nested read first", std::string("\x12\x02hi"), "2 {\n  13: 105\n}"},
        {"empty payload", bytes({0x0a, 0x00}), "1: \"\""},
        {"bytes", bytes({0x0a, 0x03, 0x00, 0xff, 0x10}), "1: <00 ff 10>"},
        {"fixed64 and fixed32", bytes({0x09, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x15, 0xff, 0xff, 0xff, 0xff}),
         "1: 9223372036854775809\n2: 4294967295"},
        {"max varint", bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
         "1: 18446744073709551615"},
        {"empty", "", ""},
        {"trailing byte", bytes({0x08, 0x96, 0x01, 0x08}), std::nullopt},
        {"zero key before the end", bytes({0x08, 0x01, 0x00, 0x08}), std::nullopt},
        {"group wire type", bytes({0x0b, 0x0c}), std::nullopt},
        {"field number zero", bytes({0x02, 0x00}), std::nullopt},
        {"eleven-byte varint",
         bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), std::nullopt},
        {"overlong length", bytes({0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x00}),
         std::nullopt},
        {"short fixed32", bytes({0x0d, 0x01, 0x02}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dumpProtobufWireFormat(c.bytes), c.dump) << c.name;
    }
}

TEST(ProtobufDump, DeepNestingStopsAtTheLimit) {
    // 200 levels of field 1 wrapping field 1 ... around a varint: the dump opens 64 blocks, then shows bytes.
    std::string message = bytes({0x08, 0x01});
    for (int i = 0; i < 200; ++i) {
        std::string wrapped = bytes({0x0a});
        std::size_t len = message.size();
        while (len >= 0x80) {
            wrapped.push_back(static_cast<char>((len & 0x7f) | 0x80));
            len >>= 7;
        }
        wrapped.push_back(static_cast<char>(len));
        message = wrapped + message;
    }
    const auto dump = dumpProtobufWireFormat(message);
    ASSERT_TRUE(dump.has_value());
    std::size_t blocks = 0;
    for (std::size_t at = dump->find(" {\n"); at != std::string::npos; at = dump->find(" {\n", at + 1)) {
        ++blocks;
    }
    EXPECT_EQ(blocks, static_cast<std::size_t>(kMaxProtobufDepth));
    EXPECT_NE(dump->find(std::string(2 * kMaxProtobufDepth, ' ') + "1: <0a "), std::string::npos);
}

TEST(FlatBuffers, HeaderTestAndSummary) {
    const std::string twelve = bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0x08, 0});
    EXPECT_TRUE(looksLikeFlatBuffers(twelve));
    EXPECT_FALSE(looksLikeFlatBuffers(twelve.substr(0, 8)));
    EXPECT_FALSE(looksLikeFlatBuffers(bytes({0, 0, 0, 0, 6, 0, 8, 0, 0, 0, 0, 0})));
    EXPECT_FALSE(
        looksLikeFlatBuffers(bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0x08, 0}))); // odd vtable size

    const std::string rule = "──────────────────";
    EXPECT_EQ(describeFlatBuffers(twelve, "FlatBuffers binary", "12 bytes"),
              "[FlatBuffers binary — 12 bytes]\n\nFlatBuffers header\n" + rule +
                  "\nRoot table offset : 8 bytes from start\nVtable size       : 6 bytes\n"
                  "Object data size  : 8 bytes\nDeclared fields   : 1\n\n"
                  "Field values require a compiled schema (.fbs) to decode.\n\nFirst 12 bytes\n" +
                  rule + "\n0000  08 00 00 00 00 00 00 00  06 00 08 00" + std::string(12, ' ') +
                  "  ............");

    const std::string large = twelve + std::string(88, 'x');
    const std::string summary = describeFlatBuffers(large, "L", "100 bytes");
    EXPECT_NE(summary.find("First 64 bytes\n"), std::string::npos);
    const std::string tail = "\n… (36 more bytes)";
    EXPECT_EQ(summary.substr(summary.size() - tail.size()), tail);
}

TEST(HexDump, LinesOfSixteenBytes) {
    EXPECT_EQ(hexDump("Hello"), "0000  48 65 6c 6c 6f" + std::string(34, ' ') + "  Hello");
    EXPECT_EQ(hexDump(""), "");
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen.push_back(static_cast<char>(0x41 + i));
    }
    seventeen[3] = '\n';
    EXPECT_EQ(hexDump(seventeen), "0000  41 42 43 0a 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABC.EFGHIJKLMNOP\n"
                                  "0010  51" +
                                      std::string(46, ' ') + "  Q");
    const std::string big(70000, '\x7f');
    const std::string dump = hexDump(big);
    EXPECT_NE(dump.find("\n11160  7f"), std::string::npos); // offsets grow past four digits
}

TEST(Base64, DecodesPaddedSegments) {
    EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
    EXPECT_EQ(decodeBase64("aGk=aGk="), "hihi");
    EXPECT_EQ(decodeBase64("aG Vs\r\nbG8h"), "hello!");
    EXPECT_EQ(decodeBase64(""), "");
    EXPECT_FALSE(decodeBase64("aGVsbG8").has_value());
    EXPECT_FALSE(decodeBase64("a===").has_value());
    EXPECT_FALSE(decodeBase64("aG=k").has_value());
}

} // namespace

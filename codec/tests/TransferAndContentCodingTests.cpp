#include "Fixtures.h"

#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>

using namespace ostrevo::codec;
using fixtures::bytes;

namespace {

const std::string kText = "The quick brown fox jumps over the lazy dog. 0123456789 {\"a\":[1,2,3]}";

TEST(ChunkedSniff, RecognisesOnlyPlainSizeLines) {
    struct Case {
        std::string body;
        bool chunked;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", true}, {"ffffffff\r\nxxxxx", true}, // eight digits still fit the window
        {"fffffffff\r\nxxxx", false},                                   // nine do not
        {"1a;ext=1\r\nabcdefghij", false},                              // extensions are not sniffed
        {"5\r\nhello\r", false},                                        // ten bytes are never enough
        {" 5\r\nhello world", false},      {"{\"a\":1}\r\n\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksChunked(c.body), c.chunked) << c.body;
    }
}

TEST(ChunkedDecoding, ForgivingDecoderKeepsWhatItCouldRead) {
    struct Case {
        std::string body;
        std::optional<std::string> decoded;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5\r\nhello\r\n6\r\n world\r\n0\r\nExpires: never\r\n\r\n", "hello world"},
        {"5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\n\r\n", "hello world"}, // extensions skipped
        {"5\r\nhello\r\nA\r\ncut sh", "hello"},                // a cut last chunk is dropped
        {"5\r\nhello6\r\n world\r\n0\r\n\r\n", "hello world"}, // missing CR LF after data
        {"+3\r\nabc\r\n0\r\n\r\n", "abc"},
        {"zz\r\nabc\r\n", std::nullopt},
        {"0\r\n\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeChunkedBody(c.body), c.decoded) << c.body;
    }
}

TEST(ChunkedDecoding, StrictDecoderAcceptsExtensionsAndTrailersOnly) {
    struct Case {
        std::string body;
        std::optional<std::string> decoded;
    } cases[] = {
        {"5;a=b\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n", "hello world"},
        {"0\r\n\r\n", ""},
        {"5\r\nhello\r\n0\r\n", std::nullopt},             // no final empty line
        {"5\r\nhello\r\nA\r\ncut", std::nullopt},          // truncated
        {"5\r\nhelloXX0\r\n\r\n", std::nullopt},           // data not followed by CR LF
        {"5\r\nhello\r\n0\r\n\r\ntrailing", std::nullopt}, // bytes after the message
        {"+5\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"10000000000000000\r\n", std::nullopt}, // overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dechunk(c.body), c.decoded) << c.body;
    }
}

TEST(ContentCoding, DecodesEveryCodingOnTheWire) {
    gz_header named{};
    named.name = reinterpret_cast<Bytef*>(const_cast<char*>("body.json"));
    named.comment = reinterpret_cast<Bytef*>(const_cast<char*>("a comment"));
    named.hcrc = 1;
    struct Case {
        const char* name;
        std::string encoding;
        std::string body;
    } cases[] = {
        {"gzip", "gzip", fixtures::gzip(kText)},
        {"x-gzip upper case", " X-GZIP ", fixtures::gzip(kText)},
        {"gzip with name, comment and header CRC", "gzip",
         fixtures::deflateWith(kText, fixtures::Wrap::Gzip, &named)},
        {"gzip of two members", "gzip",
         fixtures::gzip(kText.substr(0, 10)) + fixtures::gzip(kText.substr(10))},
        {"gzip with zero padding after the member", "gzip", fixtures::gzip(kText) + std::string(4, '\0')},
        {"deflate zlib-wrapped", "deflate", fixtures::zlibWrapped(kText)},
        {"deflate raw", "deflate", fixtures::rawDeflate(kText)},
        {"br", "br", fixtures::brotli(kText)},
        {"stacked, undone right to left", "gzip, br", fixtures::brotli(fixtures::gzip(kText))},
        {"identity", "identity", kText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeContentEncoding(c.encoding, c.body), kText) << c.name;
    }
}

TEST(ContentCoding, RefusesWhatItCannotDecode) {
    const std::string gz = fixtures::gzip(kText);
    struct Case {
        const char* name;
        std::string encoding;
        std::string body;
        DecodeStatus status;
    } cases[] = {
        {"unknown coding", "compress", kText, DecodeStatus::Unsupported},
        {"gzip without magic", "gzip", kText, DecodeStatus::Corrupt},
        {"truncated gzip", "gzip", gz.substr(0, gz.size() / 2), DecodeStatus::Corrupt},
        {"truncated br", "br", fixtures::brotli(kText).substr(0, 10), DecodeStatus::Corrupt},
        {"garbage deflate", "deflate", "\xff\xfe\xfd not deflate", DecodeStatus::Corrupt},
        {"header only gzip", "gzip", bytes({0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}),
         DecodeStatus::Corrupt},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(decodeContentEncodingTo(c.encoding, c.body, out), c.status) << c.name;
        EXPECT_FALSE(decodeContentEncoding(c.encoding, c.body).has_value()) << c.name;
    }
}

TEST(ContentCoding, StopsAtTheOutputLimit) {
    const std::string zeros(4 * 1024 * 1024, '\0');
    const std::size_t limit = 1024 * 1024;
    for (const auto& [encoding, body] : {std::pair<std::string, std::string>{"gzip", fixtures::gzip(zeros)},
                                         {"deflate", fixtures::zlibWrapped(zeros)},
                                         {"deflate", fixtures::rawDeflate(zeros)},
                                         {"br", fixtures::brotli(zeros)}}) {
        std::string out;
        EXPECT_EQ(decodeContentEncodingTo(encoding, body, out, limit), DecodeStatus::TooLarge) << encoding;
        EXPECT_EQ(decodeContentEncoding(encoding, body, zeros.size()), zeros) << encoding;
    }
}

} // namespace

#include "Fixtures.h"

#include "codec/BodyCodec.h"
#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>

using namespace ostrevo::codec;
using fixtures::bytes;

namespace {

std::string pattern(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(i % 9));
    }
    return out;
}

std::string placeholder(const std::string& label, const std::string& sizeText, std::string_view decoded,
                        const std::string& note = "") {
    std::string text = "[" + label + " — " + sizeText + "]" + note + "\n\n" + hexDump(decoded.substr(0, 512));
    if (decoded.size() > 512) {
        text +=
            "\n\n… (" + std::to_string(decoded.size() - 512) + " more bytes — use Raw tab for full content)";
    }
    return text;
}

const char* kGzipNote = "\nGzip decompression failed — body may be truncated or chunked.\n";
const std::string kJson = "{\"b\":1,\"a\":[true,\"é\"]}";
const std::string kPrettyJson = "{\n  \"a\": [\n    true,\n    \"é\"\n  ],\n  \"b\": 1\n}";

struct Case {
    const char* name;
    std::optional<int> status;
    HeaderList headers;
    std::string body;
    std::string text;
    bool isJson;
    bool isBinary;
    std::string label;
};

TEST(Formatter, ExactTextsForEachKindOfBody) {
    const std::string gz = fixtures::gzip(kJson);
    const std::string chunkedGz = [&] {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", gz.size() - 7);
        std::string first = std::string(size) + ";part=1\r\n" + gz.substr(0, gz.size() - 7) + "\r\n";
        return first + "7\r\n" + gz.substr(gz.size() - 7) + "\r\n0\r\nX-Trailer: yes\r\n\r\n";
    }();
    const std::string binary1000 = pattern(1000);
    const std::string chunkedBinary = "14\r\n" + pattern(20) + "\r\n0\r\n\r\n";
    const std::string brokenGzip = fixtures::gzip(std::string(4000, 'q') + pattern(3000)).substr(0, 40);
    const std::string twelve = bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0x08, 0});

    const Case cases[] = {
        {"304 note",
         304,
         {},
         "twelve bytes",
         "[No body expected for 304 Not Modified; server sent 12 bytes]",
         false,
         false,
         "Status note"},
        {"204 empty", 204, {}, "", "", false, false, "Empty"},
        {"205 note",
         205,
         {},
         "abc",
         "[No body expected for 205; server sent 3 bytes]",
         false,
         false,
         "Status note"},
        {"101 note", 101, {}, "12345", "[Informational 101; 5 bytes]", false, false, "Status note"},
        {"200 empty", 200, {}, "", "", false, false, "Empty"},
        {"no status skips notes", std::nullopt, {}, "plain", "plain", false, false, "Text (utf-8)"},
        {"gzip JSON, capitalised header names",
         200,
         {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}},
         gz,
         kPrettyJson,
         true,
         false,
         "gzip · JSON"},
        {"gzip magic without a coding header", 200, {}, gz, kPrettyJson, true, false, "gzip · JSON"},
        {"deflate zlib-wrapped",
         200,
         {{"content-encoding", "deflate"}},
         fixtures::zlibWrapped("hello deflate"),
         "hello deflate",
         false,
         false,
         "deflate · Text (utf-8)"},
        {"deflate raw",
         200,
         {{"content-encoding", "deflate"}},
         fixtures::rawDeflate("hello raw"),
         "hello raw",
         false,
         false,
         "deflate · Text (utf-8)"},
        {"br",
         200,
         {{"CONTENT-ENCODING", "br"}},
         fixtures::brotli(kJson),
         kPrettyJson,
         true,
         false,
         "br · JSON"},
        {"stacked",
         200,
         {{"content-encoding", "gzip, br"}},
         fixtures::brotli(gz),
         kPrettyJson,
         true,
         false,
         "br · gzip · JSON"},
        {"chunked with extension and trailer, then gzip",
         200,
         {{"Transfer-Encoding", "chunked"}, {"Content-Encoding", "gzip"}},
         chunkedGz,
         kPrettyJson,
         true,
         false,
         "chunked · gzip · JSON"},
        {"sniffed chunked",
         200,
         {},
         "5\r\nhello\r\n0\r\n\r\n",
         "hello",
         false,
         false,
         "chunked · Text (utf-8)"},
        {"text that only starts like a size line",
         200,
         {},
         "cafe\r\nis open today",
         "cafe\r\nis open today",
         false,
         false,
         "Text (utf-8)"},
        {"invalid JSON under a JSON type",
         200,
         {{"content-type", "application/json"}},
         "{\"a\": ",
         "{\"a\": ",
         true,
         false,
         "JSON"},
        {"JSON behind a UTF-8 byte-order mark",
         200,
         {},
         "\xEF\xBB\xBF" + kJson,
         kPrettyJson,
         true,
         false,
         "JSON"},
        {"JSON without a JSON type",
         200,
         {{"content-type", "text/plain"}},
         kJson,
         kPrettyJson,
         true,
         false,
         "JSON"},
        {"Latin-1 text",
         200,
         {{"content-type", "text/html ; charset=ISO-8859-1"}},
         "<p>Gr\xfc\xdf"
         "e</p>",
         "<p>Grüße</p>",
         false,
         false,
         "Text (iso-8859-1)"},
        {"Shift_JIS text",
         200,
         {{"content-type", "text/plain; charset=Shift_JIS"}},
         bytes({0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd}),
         "こんにちは",
         false,
         false,
         "Text (shift_jis)"},
        {"UTF-16 with BOM",
         200,
         {},
         bytes({0xff, 0xfe, 'o', 0, 'k', 0, '!', 0}),
         "ok!",
         false,
         false,
         "Text (utf-16le)"},
        {"Cyrillic prose",
         200,
         {{"content-type", "text/plain"}},
         "Привет, как дела?",
         "Привет, как дела?",
         false,
         false,
         "Text (utf-8)"},
        {"protobuf-typed",
         200,
         {{"content-type", "application/x-protobuf"}},
         bytes({0x08, 0x96, 0x01}),
         "1: 150",
         false,
         false,
         "Protocol Buffer"},
        {"untyped protobuf",
         200,
         {},
         bytes({0x08, 0x96, 0x01}),
         "[Binary (decoded as Protobuf wire format) — 3 bytes]\n1: 150",
         false,
         false,
         "Protocol Buffer"},
        {"gRPC-typed",
         200,
         {{"content-type", "application/grpc"}},
         bytes({0, 0, 0, 0, 3, 0x08, 0x96, 0x01}),
         "Message 1 (3 bytes)\n1: 150",
         false,
         false,
         "gRPC"},
        {"binary of 1000 bytes",
         200,
         {{"content-type", "application/octet-stream"}},
         binary1000,
         placeholder("Binary", "1000 bytes", binary1000),
         false,
         true,
         "Binary"},
        {"chunked binary",
         200,
         {{"transfer-encoding", "chunked"}},
         chunkedBinary,
         placeholder("Binary", "20 bytes (decompressed from " + std::to_string(chunkedBinary.size()) + ")",
                     pattern(20)),
         false,
         true,
         "chunked · Binary"},
        {"broken gzip",
         200,
         {{"content-type", "application/octet-stream"}},
         brokenGzip,
         placeholder("Binary", "40 bytes", brokenGzip, kGzipNote),
         false,
         true,
         "Binary"},
        {"gzip magic under deflate stays compressed",
         200,
         {{"content-encoding", "deflate"}},
         brokenGzip,
         placeholder("Binary", "40 bytes", brokenGzip, kGzipNote),
         false,
         true,
         "Binary"},
        {"FlatBuffers",
         200,
         {{"content-type", "application/octet-stream"}},
         twelve,
         describeFlatBuffers(twelve, "FlatBuffers binary", "12 bytes"),
         false,
         true,
         "FlatBuffers binary"},
        {"FlatBuffers under text",
         200,
         {{"content-type", "text/plain"}},
         twelve,
         describeFlatBuffers(twelve, "FlatBuffers binary (Content-Type mismatch: text/plain)", "12 bytes"),
         false,
         true,
         "FlatBuffers binary (Content-Type mismatch: text/plain)"},
    };
    for (const Case& c : cases) {
        const FormattedText f = formatBody(c.body, c.headers, c.status);
        EXPECT_EQ(f.text, c.text) << c.name;
        EXPECT_EQ(f.isJson, c.isJson) << c.name;
        EXPECT_EQ(f.isBinary, c.isBinary) << c.name;
        EXPECT_EQ(f.label, c.label) << c.name;
    }
}

// Large bodies take the path that parses JSON while the text is checked; the results must be those of the
// small ones: the same text, flags and label as the text check followed by the JSON reader.
TEST(Formatter, LargeBodiesReadAsSmallOnesDo) {
    std::string array = "[";
    for (int i = 0; array.size() < 400 * 1024; ++i) {
        array += (i ? "," : "") + std::string(R"({"name":"caf\u00e9 )") + std::to_string(i) + R"(","b":[1.50,2e2]})";
    }
    array += "]";
    const std::string pretty = *prettyPrintedJson(array);
    std::string latin1 = array;
    latin1.replace(latin1.find("\\u00e9"), 6, "\xe9");
    struct Case {
        const char* name;
        std::string body;
        std::string type;
        FormattedText expected;
    } cases[] = {
        {"JSON typed", array, "application/json", {pretty, true, false, "JSON"}},
        {"JSON sent as text", array, "text/plain", {pretty, true, false, "JSON"}},
        {"JSON after a UTF-8 byte-order mark", "\xEF\xBB\xBF" + array, "application/json",
         {pretty, true, false, "JSON"}},
        {"JSON cut short", array.substr(0, array.size() - 1), "application/json",
         {array.substr(0, array.size() - 1), true, false, "JSON"}},
        {"text that opens like JSON", "[" + std::string(300 * 1024, 'x'), "text/plain",
         {"[" + std::string(300 * 1024, 'x'), false, false, "Text (utf-8)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormattedText f = formatBody(c.body, {{"Content-Type", c.type}}, 200);
        EXPECT_TRUE(f.text == c.expected.text);
        EXPECT_EQ(f.isJson, c.expected.isJson);
        EXPECT_EQ(f.isBinary, c.expected.isBinary);
        EXPECT_EQ(f.label, c.expected.label);
    }
    // A Latin-1 body is read in its own charset before it is parsed.
    const FormattedText latin = formatBody(latin1, {{"Content-Type", "application/json; charset=iso-8859-1"}}, 200);
    EXPECT_TRUE(latin.isJson);
    EXPECT_NE(latin.text.find("\xC3\xA9"), std::string::npos);
    EXPECT_TRUE(latin.text == prettyPrintedJson(decodeText(latin1, TextEncoding::Windows1252).value()));
}

TEST(Formatter, BinaryLabelsFollowTheContentType) {
    const std::string body = pattern(100);
    const std::pair<std::string, std::string> cases[] = {
        {"application/x-protobuf", "Protocol Buffer"},
        {"application/grpc", "application/grpc"},
        {"text/plain; charset=utf-8", "Binary (Content-Type mismatch: text/plain)"},
        {"text/html", "text/html"},
        {"image/png", "Image"},
        {"application/octet-stream", "Binary"},
        {"", "Binary"},
        {";;;", "Binary"},
        {"Application/Vnd.Thing ; x=1", "application/vnd.thing"},
        {";application/weird", "application/weird"},
    };
    for (const auto& [type, label] : cases) {
        const FormattedText f = formatBody(body, {{"content-type", type}}, 200);
        EXPECT_EQ(f.text, placeholder(label, "100 bytes", body)) << type;
        EXPECT_TRUE(f.isBinary) << type;
    }
}

TEST(Formatter, DecompressionBombEndsAsAClearPlaceholder) {
    const std::string bomb = fixtures::gzip(std::string(kMaxDecodedBodySize + 1024 * 1024, '\0'));
    const FormattedText f = formatBody(bomb, {{"content-encoding", "gzip"}}, 200);
    EXPECT_TRUE(f.isBinary);
    EXPECT_EQ(f.text.rfind("[Binary — " + std::to_string(bomb.size()) +
                               " bytes]\nDecompressed body exceeds the 100 MB display limit — showing the "
                               "compressed bytes.\n\n\n0000  1f 8b",
                           0),
              0u)
        << f.text.substr(0, 200);
}

TEST(Formatter, EngineDecodingCarriesTheSameTexts) {
    const HeaderList headers = {{"Content-Encoding", "gzip"}, {"Content-Type", "application/json"}};
    const std::string body = fixtures::gzip(kJson);
    const DecodedBody decoded = decodeResponseBody(200, headers, body);
    const FormattedText formatted = formatBody(body, headers, 200);
    EXPECT_EQ(decoded.text, formatted.text);
    EXPECT_EQ(decoded.label, "gzip · JSON");
    EXPECT_TRUE(decoded.isJson);
    EXPECT_FALSE(decoded.isBinary);
}

TEST(Headers, LookupIgnoresCaseAndTakesTheFirst) {
    const HeaderList headers = {{"X-One", "1"}, {"content-TYPE", "a"}, {"Content-Type", "b"}};
    EXPECT_EQ(headerValue(headers, "Content-Type"), "a");
    EXPECT_EQ(headerValue(headers, "x-one"), "1");
    EXPECT_EQ(headerValue(headers, "missing"), std::nullopt);
}

TEST(ReasonPhrase, StandardCodes) {
    EXPECT_EQ(reasonPhrase(200), "OK");
    EXPECT_EQ(reasonPhrase(304), "Not Modified");
    EXPECT_EQ(reasonPhrase(404), "Not Found");
    EXPECT_EQ(reasonPhrase(503), "Service Unavailable");
    EXPECT_EQ(reasonPhrase(799), "");
}

} // namespace

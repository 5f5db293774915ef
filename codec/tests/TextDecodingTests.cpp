#include "Fixtures.h"

#include "codec/BodyDecoding.h"

#include <gtest/gtest.h>

using namespace ostrevo::codec;
using fixtures::bytes;

namespace {

TEST(Charset, ReadsTheCharsetParameter) {
    struct Case {
        std::string contentType;
        TextEncoding encoding;
    } cases[] = {
        {"text/html ; charset=iso-8859-1 ", TextEncoding::Latin1},
        {"text/plain; charset=latin1", TextEncoding::Latin1},
        {"text/plain;charset=cp1252", TextEncoding::Windows1252},
        {"text/plain; charset=us-ascii", TextEncoding::Ascii},
        {"text/plain; charset=shift_jis", TextEncoding::ShiftJis},
        {"text/plain; charset=windows-31j", TextEncoding::ShiftJis},
        {"text/plain; charset=\"iso-8859-1\"", TextEncoding::Latin1},
        {"text/plain; charset=utf-16", TextEncoding::Utf16LE},
        {"text/plain; charset=koi8-r", TextEncoding::Utf8},
        {"text/plain; format=flowed; charset=windows-1252; charset=ascii", TextEncoding::Windows1252},
        {"text/plain", TextEncoding::Utf8},
        {"", TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(charsetFromContentType(c.contentType), c.encoding) << c.contentType;
    }
}

TEST(BodyText, DecodesEachFixtureToItsText) {
    struct Case {
        const char* name;
        std::string bytes;
        TextEncoding declared;
        std::optional<std::string> text;
        TextEncoding encoding;
    } cases[] = {
        {"Latin-1 declared",
         "Caf\xe9 cr\xe8me br\xfbl\xe9"
         "e, d\xe9j\xe0 vu",
         TextEncoding::Latin1, "Café crème brûlée, déjà vu", TextEncoding::Latin1},
        {"Latin-1 undeclared falls back to Windows-1252",
         "Caf\xe9 cr\xe8me, fa\xe7"
         "ade",
         TextEncoding::Utf8, "Café crème, façade", TextEncoding::Windows1252},
        {"curly quotes declared UTF-8", "He said \x93hi\x94 \x96 twice", TextEncoding::Utf8,
         "He said “hi” – twice", TextEncoding::Windows1252},
        {"Shift_JIS declared",
         bytes({0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd, 0x90, 0xa2, 0x8a, 0x45}),
         TextEncoding::ShiftJis, "こんにちは世界", TextEncoding::ShiftJis},
        {"UTF-16LE with BOM", bytes({0xff, 0xfe, 'H', 0, 'i', 0, ' ', 0, 0x16, 0x4e, 0x4c, 0x75}),
         TextEncoding::Utf8, "Hi 世界", TextEncoding::Utf16LE},
        {"UTF-16BE with BOM", bytes({0xfe, 0xff, 0, 'H', 0, 'i', 0x4e, 0x16}), TextEncoding::Utf8, "Hi世",
         TextEncoding::Utf16BE},
        {"UTF-16LE without BOM", bytes({'p', 0, 'l', 0, 'a', 0, 'i', 0, 'n', 0}), TextEncoding::Utf8, "plain",
         TextEncoding::Utf16LE},
        {"UTF-8 with BOM", "\xEF\xBB\xBFhello", TextEncoding::Latin1, "hello", TextEncoding::Utf8},
        {"Cyrillic prose", "Съешь же ещё этих мягких французских булок", TextEncoding::Utf8,
         "Съешь же ещё этих мягких французских булок", TextEncoding::Utf8},
        {"Chinese prose", "我能吞下玻璃而不伤身体。", TextEncoding::Utf8, "我能吞下玻璃而不伤身体。",
         TextEncoding::Utf8},
        {"Cyrillic declared Latin-1 is still UTF-8", "Привет, мир", TextEncoding::Latin1, "Привет, мир",
         TextEncoding::Utf8},
        {"control bytes", std::string(35, '\x01') + std::string(65, 'a'), TextEncoding::Utf8, std::nullopt,
         TextEncoding::Utf8},
        {"random binary", bytes({0x00, 0x9c, 0x01, 0xff, 0x00, 0x13, 0x88, 0x02, 0x00, 0x05, 0xde, 0xad}),
         TextEncoding::Utf8, std::nullopt, TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeBodyText(c.bytes, c.declared);
        ASSERT_EQ(decoded.has_value(), c.text.has_value()) << c.name;
        if (decoded) {
            EXPECT_EQ(decoded->text, *c.text) << c.name;
            EXPECT_EQ(decoded->encoding, c.encoding) << c.name;
        }
    }
}

TEST(BodyText, BinaryShareThreshold) {
    struct Case {
        std::string text;
        bool anyScript;
        bool binary;
    } cases[] = {
        {"abcdefg\x01\x02\x03", false, false},      // exactly 70 % plain
        {"abcdef\x01\x02\x03\x04", false, true},    // 60 %
        {"\r\n\r\n\r\n\x01", false, false},         // a CR LF pair is one character: 3 of 4
        {"e\xcc\x81\xcc\x81\x01\x01", false, true}, // e with two marks counts once: 1 of 3
        // the same inside runs of ASCII: a mark joins the run's last character, CR LF stays one character
        {"abcdefe\xcc\x81\xcc\x81\xcc\x81\x01\x02\x03", false, false}, // 7 of 10
        {"abcdefe\xcc\x81\xcc\x81\x01\x02\x03\x04", false, true},      // 7 of 11
        {"ab\tc\nd\r\ne\x01\x02\x03", false, false},                   // 7 of 10
        {"ab\tc\nd\r\x01\x02\x03\x04", false, true},                   // 6 of 10
        {"\xcc\x81\xcc\x81"
         "abcdef\x01\x02",
         true, false}, // the marks are one character, plain in any script: 7 of 9
        {"\xcc\x81\xcc\x81"
         "abcdef\x01\x02",
         false, true}, // 6 of 9
        {"мир", false, true},
        {"мир", true, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksBinaryText(c.text, c.anyScript), c.binary) << c.text;
    }
}

TEST(Json, RecognisesObjectsAndArraysOnly) {
    struct Case {
        std::string text;
        bool json;
    } cases[] = {
        {"\n\n  {\"a\": 1}\n\n", true},
        {"[1, 2]", true},
        {"42", false},
        {"\"quoted\"", false},
        {"true", false},
        {"{\"a\": ", false},
        {std::string(600, '[') + std::string(600, ']'), false}, // too deep to write back safely
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looksLikeJSONText(c.text), c.json) << c.text.substr(0, 20);
    }
    EXPECT_EQ(prettyPrintedJson("{\"b\":[1,{\"d\":null,\"c\":true}],\"a\":\"x/y\"}"),
              "{\n  \"a\": \"x/y\",\n  \"b\": [\n    1,\n    {\n      \"c\": true,\n      \"d\": null\n    "
              "}\n  ]\n}");
}

} // namespace

// Character sets and the binary-text test.
#include "codec/BodyDecoding.h"

#include <iconv.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ostrevo::codec {
namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool nextScalar(std::string_view s, std::size_t& i, char32_t& c) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    }
    int len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < static_cast<std::size_t>(len)) {
        return false;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return false;
    }
    i += len;
    return true;
}

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Scalars that join the character before them (combining marks, joiners, variation selectors, skin tones).
bool isExtender(char32_t c) {
    if (c < 0x0300) {
        return false; // every ASCII and Latin-1 character: the common case, answered at once
    }
    return (c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05C7) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06ED) || (c >= 0x0900 && c <= 0x0903) || (c >= 0x093A && c <= 0x094F) ||
           (c >= 0x0E31 && c <= 0x0E3A && c != 0x0E32 && c != 0x0E33) || (c >= 0x0E47 && c <= 0x0E4E) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x302A && c <= 0x302F) || (c >= 0x3099 && c <= 0x309A) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool isRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Windows-1252 0x80..0x9F; the five undefined bytes keep their C1 code points.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::optional<std::string> decodeUtf16(std::string_view b, bool bigEndian) {
    if (b.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(b.size());
    auto unit = [&](std::size_t i) -> char32_t {
        const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
        return (static_cast<char32_t>(hi) << 8) | lo;
    };
    for (std::size_t i = 0; i < b.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= b.size()) {
                return std::nullopt;
            }
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> decodeUtf32(std::string_view b, bool bigEndian) {
    if (b.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); i += 4) {
        char32_t c = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(b[i + (bigEndian ? k : 3 - k)]);
            c = (c << 8) | byte;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> decodeShiftJis(std::string_view b) {
    // Windows-31J is what servers mean by Shift_JIS in practice (it adds the NEC and IBM rows).
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = iconv_open("UTF-8", "SHIFT_JIS");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            return std::nullopt;
        }
    }
    std::string out(b.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(b.data());
    std::size_t inLeft = b.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

bool isMultiByte(TextEncoding e) {
    return e != TextEncoding::Latin1 && e != TextEncoding::Ascii && e != TextEncoding::Windows1252;
}

} // namespace

std::string_view encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "utf-8";
    case TextEncoding::Latin1:
        return "iso-8859-1";
    case TextEncoding::Ascii:
        return "us-ascii";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::ShiftJis:
        return "shift_jis";
    case TextEncoding::Utf16LE:
        return "utf-16le";
    case TextEncoding::Utf16BE:
        return "utf-16be";
    case TextEncoding::Utf32LE:
        return "utf-32le";
    case TextEncoding::Utf32BE:
        return "utf-32be";
    }
    return "utf-8";
}

TextEncoding charsetFromContentType(std::string_view contentType) {
    std::size_t start = 0;
    while (start <= contentType.size()) {
        std::size_t semi = contentType.find(';', start);
        if (semi == std::string_view::npos) {
            semi = contentType.size();
        }
        std::string part(contentType.substr(start, semi - start));
        start = semi + 1;
        auto trim = [](std::string& s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
                s.erase(0, 1);
            }
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
                s.pop_back();
            }
        };
        trim(part);
        for (char& c : part) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (part.rfind("charset=", 0) != 0) {
            continue;
        }
        std::string value = part.substr(8);
        trim(value);
        // A quoted-string is as valid as a token here.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
            trim(value);
        }
        if (value == "iso-8859-1" || value == "latin1" || value == "iso_8859-1" || value == "iso8859-1") {
            return TextEncoding::Latin1;
        }
        if (value == "windows-1252" || value == "cp1252") {
            return TextEncoding::Windows1252;
        }
        if (value == "ascii" || value == "us-ascii") {
            return TextEncoding::Ascii;
        }
        if (value == "shift_jis" || value == "shift-jis" || value == "sjis" || value == "x-sjis" ||
            value == "ms_kanji" || value == "csshiftjis" || value == "windows-31j" || value == "cp932") {
            return TextEncoding::ShiftJis;
        }
        if (value == "utf-16" || value == "utf-16le") {
            return TextEncoding::Utf16LE;
        }
        if (value == "utf-16be") {
            return TextEncoding::Utf16BE;
        }
        return TextEncoding::Utf8;
    }
    return TextEncoding::Utf8;
}

std::optional<std::string> decodeText(std::string_view bytes, TextEncoding encoding) {
    auto dropBom = [&](std::string_view bom) {
        if (bytes.substr(0, bom.size()) == bom) {
            bytes.remove_prefix(bom.size());
        }
    };
    switch (encoding) {
    case TextEncoding::Utf8: {
        dropBom("\xEF\xBB\xBF");
        std::size_t i = 0;
        char32_t c = 0;
        while (i < bytes.size()) {
            // Eight ASCII bytes at a time: they need no decoding.
            if (i + 8 <= bytes.size()) {
                std::uint64_t word;
                std::memcpy(&word, bytes.data() + i, sizeof word);
                if ((word & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    continue;
                }
            }
            if (!nextScalar(bytes, i, c)) {
                return std::nullopt;
            }
        }
        return std::string(bytes);
    }
    case TextEncoding::Ascii:
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return std::nullopt;
            }
        }
        return std::string(bytes);
    case TextEncoding::Latin1:
    case TextEncoding::Windows1252: {
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 2);
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            char32_t c = b;
            if (encoding == TextEncoding::Windows1252 && b >= 0x80 && b <= 0x9F) {
                c = kCp1252High[b - 0x80];
            }
            appendUtf8(out, c);
        }
        return out;
    }
    case TextEncoding::ShiftJis:
        return decodeShiftJis(bytes);
    case TextEncoding::Utf16LE:
        dropBom("\xFF\xFE");
        return decodeUtf16(bytes, false);
    case TextEncoding::Utf16BE:
        dropBom("\xFE\xFF");
        return decodeUtf16(bytes, true);
    case TextEncoding::Utf32LE:
        dropBom(std::string_view("\xFF\xFE\x00\x00", 4));
        return decodeUtf32(bytes, false);
    case TextEncoding::Utf32BE:
        dropBom(std::string_view("\x00\x00\xFE\xFF", 4));
        return decodeUtf32(bytes, true);
    }
    return std::nullopt;
}

bool looksBinaryText(std::string_view utf8, bool anyScript) {
    if (utf8.empty()) {
        return false;
    }
    std::size_t pos = 0;
    char32_t cur = 0;
    auto next = [&] {
        if (pos >= utf8.size()) {
            return false;
        }
        // Most bodies are ASCII: no decoding call for those bytes.
        if (const auto byte = static_cast<unsigned char>(utf8[pos]); byte < 0x80) {
            cur = byte;
            ++pos;
            return true;
        }
        if (!nextScalar(utf8, pos, cur)) {
            cur = 0xFFFD;
            ++pos;
        }
        return true;
    };
    // Printable ASCII, tab and line feed: plain, never joined to the byte before, never starting a CR LF
    // pair.
    static constexpr auto kAsciiPlain = [] {
        std::array<bool, 256> table{};
        for (int b = 0x20; b <= 0x7E; ++b) {
            table[b] = true;
        }
        table['\t'] = table['\n'] = true;
        return table;
    }();
    const auto asciiPlain = [](unsigned char b) { return kAsciiPlain[b]; };
    std::size_t characters = 0;
    std::size_t plain = 0;
    bool has = next();
    while (has) {
        if (cur < 0x80 && asciiPlain(static_cast<unsigned char>(cur))) {
            // In a run of such bytes each one but the last is a whole plain character: counted in one sweep,
            // the last goes through the rules below, as its follower may be a mark that joins it.
            std::size_t end = pos;
            while (end < utf8.size() && asciiPlain(static_cast<unsigned char>(utf8[end]))) {
                ++end;
            }
            if (end > pos) {
                characters += end - pos;
                plain += end - pos;
                cur = static_cast<unsigned char>(utf8[end - 1]);
                pos = end;
            }
        }
        const char32_t first = cur;
        has = next();
        if (first == '\r' && has && cur == '\n') {
            has = next();
        } else if (isRegionalIndicator(first) && has && isRegionalIndicator(cur)) {
            has = next();
        } else if (first != '\n' && first != '\r') {
            char32_t prev = first;
            while (has && (isExtender(cur) || prev == 0x200D)) {
                prev = cur;
                has = next();
            }
        }
        ++characters;
        const bool isPlain =
            (first >= 0x20 && first <= 0x7E) || isWhiteSpace(first) || first == 0x2028 || first == 0x2029 ||
            (anyScript && !isControl(first) && first != 0xFFFD && first != 0xFFFE && first != 0xFFFF);
        plain += isPlain ? 1 : 0;
    }
    // Plain share below 70 % looks binary; exactly 70 % does not.
    return plain * 10 < characters * 7;
}

std::optional<DecodedText> decodeBodyText(std::string_view bytes, TextEncoding declared) {
    auto attempt = [&](TextEncoding e, bool anyScript) -> std::optional<DecodedText> {
        auto text = decodeText(bytes, e);
        if (text && !looksBinaryText(*text, anyScript)) {
            return DecodedText{std::move(*text), e};
        }
        return std::nullopt;
    };
    // A byte-order mark names the encoding more surely than any header.
    const auto starts = [&](std::string_view p) { return bytes.substr(0, p.size()) == p; };
    std::optional<TextEncoding> bom;
    if (starts("\xEF\xBB\xBF")) {
        bom = TextEncoding::Utf8;
    } else if (starts(std::string_view("\xFF\xFE\x00\x00", 4))) {
        bom = TextEncoding::Utf32LE;
    } else if (starts(std::string_view("\x00\x00\xFE\xFF", 4))) {
        bom = TextEncoding::Utf32BE;
    } else if (starts("\xFF\xFE")) {
        bom = TextEncoding::Utf16LE;
    } else if (starts("\xFE\xFF")) {
        bom = TextEncoding::Utf16BE;
    }
    if (bom) {
        if (auto r = attempt(*bom, true)) {
            return r;
        }
    }
    if (auto r = attempt(declared, isMultiByte(declared))) {
        return r;
    }
    // Valid UTF-8 is text in any script. Windows-1252 stands in for ISO Latin-1 (it only adds printable
    // characters where Latin-1 has C1 controls, and never fails either), so ASCII and Latin-1 need no turn.
    // The wide readings without a mark are weak guesses and must look like mostly-ASCII text.
    struct Guess {
        TextEncoding encoding;
        bool anyScript;
    };
    constexpr Guess guesses[] = {{TextEncoding::Utf8, true},
                                 {TextEncoding::Windows1252, false},
                                 {TextEncoding::Utf16LE, false},
                                 {TextEncoding::Utf16BE, false},
                                 {TextEncoding::Utf32LE, false}};
    for (const Guess& g : guesses) {
        if (g.encoding == declared) {
            continue;
        }
        if (auto r = attempt(g.encoding, g.anyScript)) {
            return r;
        }
    }
    return std::nullopt;
}

} // namespace ostrevo::codec

#include "WebSocket/JsonCursor.h"

#include <cmath>
#include <limits>

#include <locale.h>
#include <stdlib.h>
#include <vector>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void JsonCursor::whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
        ++p_;
}

bool JsonCursor::take(char c) {
    whitespace();
    if (p_ < end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return false;
}

bool JsonCursor::peek(char c) {
    whitespace();
    return p_ < end_ && *p_ == c;
}

bool JsonCursor::atEnd() {
    whitespace();
    return p_ == end_;
}

bool JsonCursor::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
        return false;
    p_ += word.size();
    return true;
}

// One well-formed UTF-8 sequence of two to four bytes at p_ (no overlong forms, surrogates or values past
// U+10FFFF), appended to out when given.
bool JsonCursor::utf8(std::string* out) {
    const auto b0 = static_cast<unsigned char>(*p_);
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else
        return false;
    if (end_ - p_ < n)
        return false;
    for (int k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(p_[k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return false;
    }
    if (out)
        out->append(p_, static_cast<std::size_t>(n));
    p_ += n;
    return true;
}

bool JsonCursor::hex4(unsigned& out) {
    if (end_ - p_ < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p_++;
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

bool JsonCursor::plainString(std::string_view& out) {
    whitespace();
    if (p_ == end_ || *p_ != '"')
        return false;
    const char* const start = p_;
    const char* from = ++p_;
    while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            out = std::string_view(from, static_cast<std::size_t>(p_ - from));
            ++p_;
            return true;
        }
        if (c == '\\' || c < 0x20)
            break;
        if (c < 0x80)
            ++p_;
        else if (!utf8(nullptr))
            break;
    }
    p_ = start;
    return false;
}

bool JsonCursor::string(std::string& out) {
    out.clear();
    whitespace();
    if (p_ == end_ || *p_ != '"')
        return false;
    ++p_;
    while (p_ < end_) {
        const char* run = p_;
        while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 &&
               static_cast<unsigned char>(*p_) < 0x80 && *p_ != '"' && *p_ != '\\')
            ++p_;
        out.append(run, static_cast<std::size_t>(p_ - run));
        if (p_ == end_)
            return false;
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            if (!utf8(&out))
                return false;
            continue;
        }
        // A backslash.
        if (++p_ == end_)
            return false;
        switch (*p_++) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            unsigned cp = 0;
            if (!hex4(cp))
                return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // Only as the first half of a pair.
                unsigned low = 0;
                if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool JsonCursor::number(JsonScalar& out) {
    const char* const start = p_;
    const bool minus = p_ < end_ && *p_ == '-';
    if (minus)
        ++p_;
    if (p_ == end_ || !isDigit(*p_))
        return false;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
        ++p_;
    } else {
        while (p_ < end_ && isDigit(*p_)) {
            const unsigned digit = static_cast<unsigned>(*p_ - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
            ++p_;
        }
    }
    bool fractional = false;
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        while (p_ < end_ && isDigit(*p_))
            ++p_;
        fractional = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            return false;
        while (p_ < end_ && isDigit(*p_))
            ++p_;
        fractional = true;
    }
    // An integer past 64 bits is a floating-point number, as a general JSON reader has it.
    if (fractional || overflow ||
        (minus && magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1)) {
        // As a general JSON reader, one that does not fit a double is refused.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string token(start, p_);
        if (std::isinf(strtod_l(token.c_str(), nullptr, c)))
            return false;
        out.type = JsonScalar::Type::fractional;
    } else if (minus) {
        out.type = JsonScalar::Type::negative;
        out.negative = static_cast<std::int64_t>(std::uint64_t(0) - magnitude);
    } else {
        out.type = JsonScalar::Type::nonNegative;
        out.value = magnitude;
    }
    return true;
}

bool JsonCursor::scalar(JsonScalar& out) {
    whitespace();
    if (p_ == end_)
        return false;
    switch (*p_) {
    case '"':
        out.type = JsonScalar::Type::string;
        return string(out.text);
    case '{':
    case '[':
        out.type = JsonScalar::Type::structured;
        return skip();
    case 't':
        out.type = JsonScalar::Type::boolean;
        out.flag = true;
        return literal("true");
    case 'f':
        out.type = JsonScalar::Type::boolean;
        out.flag = false;
        return literal("false");
    case 'n':
        out.type = JsonScalar::Type::null;
        return literal("null");
    default:
        return number(out);
    }
}

bool JsonCursor::skip() {
    // Nesting is tracked in a list rather than by recursion, so deep input cannot exhaust the stack.
    std::vector<char> open;
    std::string text;
    JsonScalar ignored;
    for (;;) {
        whitespace();
        if (p_ == end_)
            return false;
        if (*p_ == '{' || *p_ == '[') {
            const char close = *p_ == '{' ? '}' : ']';
            ++p_;
            if (take(close)) {
                // Empty; fall through to what follows the value.
            } else {
                open.push_back(close);
                if (close == '}' && (!string(text) || !take(':')))
                    return false;
                continue;
            }
        } else if (*p_ == '"') {
            if (!string(text))
                return false;
        } else if (!scalar(ignored)) {
            return false;
        }
        // After a value: a comma and the next member, or the end of enclosing containers.
        for (;;) {
            if (open.empty())
                return true;
            if (take(',')) {
                if (open.back() == '}' && (!string(text) || !take(':')))
                    return false;
                break;
            }
            if (!take(open.back()))
                return false;
            open.pop_back();
        }
    }
}

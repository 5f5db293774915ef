// Byte-level text helpers shared by the engine, its matchers and the application's rules: texts are UTF-8,
// only ASCII letters fold, and nothing here allocates but lowered().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrevo::text {

// Not std::tolower: no locale, and no call per character on the hot path.
inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

bool containsIgnoringCase(std::string_view text, std::string_view part);
// Whether lowerPart (already lower-cased) occurs in text.
bool containsLower(std::string_view text, std::string_view lowerPart);
// Whether lowerPart occurs in a + b read as one text, without joining them.
bool containsLower(std::string_view a, std::string_view b, std::string_view lowerPart);

inline bool hasNonAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// ASCII white space: space, tab, LF, VT, FF, CR.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Trimmed of Unicode white space and line breaks: ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
std::string_view trimWhiteSpace(std::string_view text);

// Byte length of the line terminator that starts at text[i] (LF, VT, FF, CR, U+0085, U+2028, U+2029);
// 0 when none does.
std::size_t lineTerminatorAt(std::string_view text, std::size_t i);

// HTTP header text: optional white space is spaces and tabs only; lists are comma-separated.
inline std::string_view trimSpaceAndTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

template <class F> void forEachToken(std::string_view list, F&& f) {
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        auto item = trimSpaceAndTab(
            list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty())
            f(item);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
}

bool hasToken(std::string_view list, std::string_view token);
bool isTokenChar(unsigned char c);
// A header name or method: one or more token characters.
bool isToken(std::string_view s);

} // namespace ostrevo::text

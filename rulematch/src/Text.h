// Byte-level text helpers of the matchers. Texts are UTF-8; only ASCII letters are folded.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrevo::rulematch::text {

inline char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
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

// Trimmed of Unicode white space and line breaks: ASCII blanks, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
std::string_view trimWhiteSpace(std::string_view text);

// Byte length of the line terminator that starts at text[i] (LF, VT, FF, CR, U+0085, U+2028, U+2029);
// 0 when none does.
std::size_t lineTerminatorAt(std::string_view text, std::size_t i);

} // namespace ostrevo::rulematch::text

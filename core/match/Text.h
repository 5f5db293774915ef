// ASCII text helpers of the matchers and rule readers; nothing here allocates but lowered().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrevo::core::match::text {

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

// Whether lowerPart (already lower-cased) occurs in text, ASCII letters folded.
inline bool containsLower(std::string_view text, std::string_view lowerPart) {
    if (lowerPart.empty())
        return true;
    if (lowerPart.size() > text.size())
        return false;
    for (std::size_t i = 0; i + lowerPart.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < lowerPart.size() && asciiLower(text[i + k]) == lowerPart[k])
            ++k;
        if (k == lowerPart.size())
            return true;
    }
    return false;
}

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

} // namespace ostrevo::core::match::text

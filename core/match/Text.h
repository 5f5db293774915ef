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
    const char first = lowerPart.front();
    // Only letters fold; any other first byte can be found by memchr.
    const bool letter = first >= 'a' && first <= 'z';
    const std::size_t last = text.size() - lowerPart.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (!letter) {
            i = text.find(first, i);
            if (i == std::string_view::npos || i > last)
                return false;
        } else if (asciiLower(text[i]) != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < lowerPart.size() && asciiLower(text[i + k]) == lowerPart[k])
            ++k;
        if (k == lowerPart.size())
            return true;
    }
    return false;
}

// Whether lowerPart occurs in a + b read as one text, without joining them.
inline bool containsLower(std::string_view a, std::string_view b, std::string_view lowerPart) {
    if (containsLower(a, lowerPart) || containsLower(b, lowerPart))
        return true;
    // Across the seam: a ends with the part's first `split` bytes and b starts with the rest.
    const std::size_t n = lowerPart.size();
    for (std::size_t split = 1; split < n; ++split) {
        if (split > a.size() || n - split > b.size())
            continue;
        const auto head = a.substr(a.size() - split);
        const auto tail = b.substr(0, n - split);
        if (equalsIgnoringCase(head, lowerPart.substr(0, split)) &&
            equalsIgnoringCase(tail, lowerPart.substr(split)))
            return true;
    }
    return false;
}

inline bool hasNonAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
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

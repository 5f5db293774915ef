#include "rulematch/Text.h"

#include <algorithm>
#include <cctype>

namespace ostrevo::text {

namespace {

unsigned char byteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// Byte length of the white-space character that starts s; 0 when none does.
std::size_t spaceAtStart(std::string_view s) {
    if (s.empty())
        return 0;
    const unsigned char b0 = byteAt(s, 0);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d))
        return 1;
    if (s.size() >= 2 && b0 == 0xc2 && (byteAt(s, 1) == 0x85 || byteAt(s, 1) == 0xa0))
        return 2;
    if (s.size() < 3)
        return 0;
    const unsigned char b1 = byteAt(s, 1);
    const unsigned char b2 = byteAt(s, 2);
    if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80)
        return 3;
    if (b0 == 0xe2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))
        return 3;
    if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f)
        return 3;
    if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80)
        return 3;
    return 0;
}

std::size_t spaceAtEnd(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (spaceAtStart(s.substr(s.size() - len)) == len)
            return len;
    return 0;
}

} // namespace

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size())
        return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equalsIgnoringCase(text.substr(i, part.size()), part))
            return true;
    return false;
}

std::string_view trimWhiteSpace(std::string_view text) {
    while (const std::size_t n = spaceAtStart(text))
        text.remove_prefix(n);
    while (const std::size_t n = spaceAtEnd(text))
        text.remove_suffix(n);
    return text;
}

std::size_t lineTerminatorAt(std::string_view text, std::size_t i) {
    const std::string_view s = text.substr(i);
    if (s.empty())
        return 0;
    const unsigned char b0 = byteAt(s, 0);
    if (b0 >= 0x0a && b0 <= 0x0d)
        return 1;
    if (b0 == 0xc2 && s.size() >= 2 && byteAt(s, 1) == 0x85)
        return 2;
    if (b0 == 0xe2 && s.size() >= 3 && byteAt(s, 1) == 0x80 && (byteAt(s, 2) == 0xa8 || byteAt(s, 2) == 0xa9))
        return 3;
    return 0;
}

bool containsLower(std::string_view text, std::string_view lowerPart) {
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

bool containsLower(std::string_view a, std::string_view b, std::string_view lowerPart) {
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

bool hasToken(std::string_view list, std::string_view token) {
    bool found = false;
    forEachToken(list, [&](std::string_view t) { found = found || equalsIgnoringCase(t, token); });
    return found;
}

bool isTokenChar(unsigned char c) {
    if (std::isalnum(c))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

} // namespace ostrevo::text

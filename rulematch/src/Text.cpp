#include "Text.h"

namespace ostrevo::rulematch::text {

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

} // namespace ostrevo::rulematch::text

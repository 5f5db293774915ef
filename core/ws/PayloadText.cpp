#include "ws/PayloadText.h"

#include <cstdio>
#include <cstring>

namespace ostrevo::core::ws {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at bytes[i], 0 when it is not one; *incomplete is set when the bytes
// end inside what could still become a valid sequence.
std::size_t sequenceLength(std::string_view bytes, std::size_t i, bool* incomplete) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    *incomplete = false;
    if (b0 < 0x80)
        return 1;
    std::size_t n = 0;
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
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= bytes.size()) {
            *incomplete = true;
            return 0;
        }
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return 0;
    }
    return n;
}

// Valid UTF-8, allowing an unfinished character at the very end when the payload was cut; *end is where
// the text stops.
bool validUtf8(std::string_view bytes, bool cut, std::size_t* end) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i == bytes.size())
            break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool incomplete = false;
        const std::size_t n = sequenceLength(bytes, i, &incomplete);
        if (n == 0) {
            if (incomplete && cut)
                break;
            return false;
        }
        i += n;
    }
    *end = i;
    return true;
}

// Appends to out, so that a reused string allocates nothing once it has grown.
void appendLossy(std::string& out, std::string_view bytes, bool cut) {
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII go over in one piece.
        std::size_t ascii = i;
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
        if (ascii > i) {
            out.append(bytes.substr(i, ascii - i));
            i = ascii;
            continue;
        }
        bool incomplete = false;
        const std::size_t n = sequenceLength(bytes, i, &incomplete);
        if (n == 0) {
            if (incomplete && cut)
                break;
            out += kReplacement;
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
}

void appendHexPairs(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    if (bytes.empty())
        return;
    std::size_t at = out.size();
    out.resize(at + bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out[at++] = ' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[at++] = digits[b >> 4];
        out[at++] = digits[b & 0xF];
    }
}

} // namespace

std::string_view opcodeName(std::uint8_t opcode) {
    switch (opcode) {
    case 0:
        return "continuation";
    case 1:
        return "text";
    case 2:
        return "binary";
    case 8:
        return "close";
    case 9:
        return "ping";
    case 10:
        return "pong";
    default:
        return "unknown";
    }
}

bool isUtf8(std::string_view bytes) {
    std::size_t end = 0;
    return validUtf8(bytes, false, &end);
}

std::string lossyUtf8(std::string_view bytes) {
    std::string out;
    appendLossy(out, bytes, false);
    return out;
}

std::string_view payloadTextView(std::uint8_t opcode, bool compressed, std::string_view kept, bool cut,
                                 std::string& scratch) {
    std::size_t end = 0;
    switch (opcode) {
    case 0:
    case 1:
        // Compressed bytes are not text; show them as any other binary payload.
        if (validUtf8(kept, cut, &end))
            return kept.substr(0, end);
        scratch.clear();
        if (compressed)
            appendHexPairs(scratch, kept);
        else
            appendLossy(scratch, kept, cut);
        return scratch;
    case 8: {
        if (kept.size() < 2)
            break;
        const unsigned code =
            (static_cast<unsigned char>(kept[0]) << 8) | static_cast<unsigned char>(kept[1]);
        char digits[8];
        const int len = std::snprintf(digits, sizeof digits, "%u", code);
        scratch.assign(digits, static_cast<std::size_t>(len));
        if (kept.size() > 2) {
            scratch += ' ';
            appendLossy(scratch, kept.substr(2), cut);
        }
        return scratch;
    }
    default:
        break;
    }
    if (validUtf8(kept, cut, &end))
        return kept.substr(0, end);
    scratch.clear();
    appendHexPairs(scratch, kept);
    return scratch;
}

std::string payloadText(std::uint8_t opcode, bool compressed, std::string_view kept, bool cut) {
    std::string scratch;
    return std::string(payloadTextView(opcode, compressed, kept, cut, scratch));
}

} // namespace ostrevo::core::ws

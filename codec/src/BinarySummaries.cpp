// Protobuf wire dump, FlatBuffers header summary, hex dump and Base64.
#include "codec/BodyDecoding.h"

#include <cstdio>

namespace ostrevo::codec {
namespace {

std::uint32_t readLe32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    }
    return v;
}

std::uint16_t readLe16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint64_t readLe64(std::string_view b, std::size_t at) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    }
    return v;
}

const char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
}

std::string escapeProtoString(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::optional<std::pair<std::uint64_t, std::size_t>> readProtobufVarint(std::string_view bytes,
                                                                        std::size_t offset) {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (offset >= bytes.size()) {
            return std::nullopt;
        }
        const auto b = static_cast<unsigned char>(bytes[offset++]);
        const int shift = 7 * i;
        if (shift < 64) {
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        }
        if ((b & 0x80) == 0) {
            return std::make_pair(value, offset);
        }
    }
    return std::nullopt;
}

bool isMostlyPrintableScalars(std::string_view utf8) {
    std::size_t scalars = 0;
    std::size_t printable = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if ((b & 0xC0) == 0x80) {
            continue; // continuation byte of the scalar already counted
        }
        ++scalars;
        if (b < 0x80) {
            printable += (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r';
        } else if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080..U+009F: C1 controls
        } else {
            ++printable;
        }
    }
    return scalars > 0 && printable * 4 > scalars * 3;
}

namespace {

// A length-delimited field: a nested message where it reads as one, else a string, else its bytes.
std::string lengthDelimitedText(const std::string& fieldText, std::string_view payload, int depth,
                                const std::string& indent) {
    if (payload.empty()) {
        return fieldText + ": \"\"";
    }
    // Hostile nesting stops here: deeper payloads are shown as strings or bytes.
    std::optional<std::string> nested;
    if (depth + 1 <= kMaxProtobufDepth) {
        nested = dumpProtobufWireFormat(payload, depth + 1);
    }
    if (nested && !nested->empty()) {
        return fieldText + " {\n" + *nested + "\n" + indent + "}";
    }
    if (decodeText(payload, TextEncoding::Utf8) && payload.substr(0, 3) != "\xEF\xBB\xBF" &&
        isMostlyPrintableScalars(payload)) {
        return fieldText + ": \"" + escapeProtoString(payload) + "\"";
    }
    std::string out = fieldText + ": <";
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (i > 0) {
            out.push_back(' ');
        }
        appendHexByte(out, static_cast<unsigned char>(payload[i]));
    }
    out.push_back('>');
    return out;
}

} // namespace

std::optional<std::string> dumpProtobufWireFormat(std::string_view bytes, int depth) {
    if (bytes.empty()) {
        return std::string();
    }
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    std::string out;
    std::size_t pos = 0;
    bool first = true;
    auto newLine = [&] {
        if (!first) {
            out.push_back('\n');
        }
        first = false;
        out += indent;
    };
    while (pos < bytes.size()) {
        const auto key = readProtobufVarint(bytes, pos);
        if (!key || key->first == 0) {
            break;
        }
        if (key->first < 8 || key->first >= (std::uint64_t{1} << 32)) {
            return std::nullopt;
        }
        pos = key->second;
        const std::uint64_t field = key->first >> 3;
        const unsigned wireType = static_cast<unsigned>(key->first & 7);
        const std::string fieldText = std::to_string(field);
        switch (wireType) {
        case 0: {
            const auto v = readProtobufVarint(bytes, pos);
            if (!v) {
                return std::nullopt;
            }
            pos = v->second;
            newLine();
            out += fieldText + ": " + std::to_string(v->first);
            break;
        }
        case 1:
            if (bytes.size() - pos < 8) {
                return std::nullopt;
            }
            newLine();
            out += fieldText + ": " + std::to_string(readLe64(bytes, pos));
            pos += 8;
            break;
        case 5:
            if (bytes.size() - pos < 4) {
                return std::nullopt;
            }
            newLine();
            out += fieldText + ": " + std::to_string(readLe32(bytes, pos));
            pos += 4;
            break;
        case 2: {
            const auto len = readProtobufVarint(bytes, pos);
            if (!len || len->first > bytes.size() - len->second) {
                return std::nullopt;
            }
            pos = len->second;
            const std::string_view payload = bytes.substr(pos, static_cast<std::size_t>(len->first));
            pos += payload.size();
            newLine();
            out += lengthDelimitedText(fieldText, payload, depth, indent);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    if (pos != bytes.size()) {
        return std::nullopt;
    }
    return out;
}

bool looksLikeFlatBuffers(std::string_view bytes) {
    if (bytes.size() < 8) {
        return false;
    }
    const std::uint32_t root = readLe32(bytes, 0);
    if (root == 0 || root >= bytes.size()) {
        return false;
    }
    const std::size_t p = root < 8 ? root : 8;
    if (bytes.size() < p + 4) {
        return false;
    }
    const unsigned vtable = readLe16(bytes, p);
    const unsigned object = readLe16(bytes, p + 2);
    return vtable % 2 == 0 && vtable >= 2 && vtable <= 256 && object % 2 == 0 && object >= 2 && object <= 512;
}

std::string describeFlatBuffers(std::string_view bytes, std::string_view label, std::string_view sizeText) {
    const std::uint32_t root = bytes.size() >= 4 ? readLe32(bytes, 0) : 0;
    const std::size_t p = root < 8 ? root : 8;
    const unsigned vtable = bytes.size() >= p + 2 ? readLe16(bytes, p) : 0;
    const unsigned object = bytes.size() >= p + 4 ? readLe16(bytes, p + 2) : 0;
    const unsigned fields = vtable > 4 ? (vtable - 4) / 2 : 0;
    const std::size_t k = std::min<std::size_t>(bytes.size(), 64);
    const std::string rule = "──────────────────";
    std::string out = "[" + std::string(label) + " — " + std::string(sizeText) + "]\n\nFlatBuffers header\n" +
                      rule + "\nRoot table offset : " + std::to_string(root) +
                      " bytes from start\nVtable size       : " + std::to_string(vtable) +
                      " bytes\nObject data size  : " + std::to_string(object) +
                      " bytes\nDeclared fields   : " + std::to_string(fields) +
                      "\n\nField values require a compiled schema (.fbs) to decode.\n\nFirst " +
                      std::to_string(k) + " bytes\n" + rule + "\n" + hexDump(bytes.substr(0, k));
    if (bytes.size() > k) {
        out += "\n… (" + std::to_string(bytes.size() - k) + " more bytes)";
    }
    return out;
}

std::string hexDump(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 16 * 76 + 80);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        if (offset > 0) {
            out.push_back('\n');
        }
        char head[32];
        std::snprintf(head, sizeof head, "%04zx  ", offset);
        out += head;
        const std::size_t n = std::min<std::size_t>(16, bytes.size() - offset);
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) {
                out += "  ";
            } else if (i > 0) {
                out.push_back(' ');
            }
            if (i < n) {
                appendHexByte(out, static_cast<unsigned char>(bytes[offset + i]));
            } else {
                out += "  ";
            }
        }
        out += "  ";
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[offset + i]);
            out.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
        }
    }
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    int group[4];
    int count = 0;
    int padding = 0;
    for (char c : text) {
        if (c == '=') {
            if (count < 2) {
                return std::nullopt;
            }
            ++padding;
            if (count + padding == 4) {
                out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
                if (count == 3) {
                    out.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
                }
                count = 0;
                padding = 0;
            }
            continue;
        }
        const int v = value(c);
        if (v < 0) {
            continue;
        }
        if (padding > 0) {
            return std::nullopt; // data inside a padded group
        }
        group[count++] = v;
        if (count == 4) {
            out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<char>(((group[1] & 0x0F) << 4) | (group[2] >> 2)));
            out.push_back(static_cast<char>(((group[2] & 0x03) << 6) | group[3]));
            count = 0;
        }
    }
    if (count != 0 || padding != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace ostrevo::codec

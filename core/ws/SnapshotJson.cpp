#include "ws/SnapshotJson.h"

#include "ws/PayloadText.h"

namespace ostrevo::core::ws {

namespace {

// Bytes a JSON string cannot hold as they are.
constexpr bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// text is valid UTF-8 already.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* plain = p;
        while (p < end && !needsEscape(static_cast<unsigned char>(*p)))
            ++p;
        out.append(plain, static_cast<std::size_t>(p - plain));
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    out += '"';
}

void appendNumber(std::string& out, std::uint64_t value) {
    char digits[20];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    out.append(at, static_cast<std::size_t>(digits + sizeof digits - at));
}

void appendNumber(std::string& out, std::int64_t value) {
    if (value < 0) {
        out += '-';
        appendNumber(out, std::uint64_t(0) - static_cast<std::uint64_t>(value));
    } else
        appendNumber(out, static_cast<std::uint64_t>(value));
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    if (isUtf8(text))
        appendEscaped(out, text);
    else
        appendEscaped(out, lossyUtf8(text));
}

std::string serializeSnapshot(std::string_view entryId, const RecordCopy& record) {
    std::size_t size = 128 + entryId.size();
    for (const auto& f : record.frames)
        size += 180 + f.textSize + f.textSize / 8;
    std::string out;
    out.reserve(size);
    out += "{\"entry_id\":";
    appendJsonString(out, entryId);
    out += ",\"connected_at_ms\":";
    appendNumber(out, record.connectedAtMs);
    if (record.closedAtMs) {
        out += ",\"closed_at_ms\":";
        appendNumber(out, *record.closedAtMs);
    }
    out += ",\"frame_count\":";
    appendNumber(out, record.frameCount);
    out += ",\"frames\":[";
    bool first = true;
    for (const auto& f : record.frames) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"index\":";
        appendNumber(out, f.index);
        out += f.direction == Direction::clientToServer ? ",\"direction\":\"client_to_server\""
                                                        : ",\"direction\":\"server_to_client\"";
        out += ",\"opcode\":\"";
        out += opcodeName(f.opcode);
        out += f.fin ? "\",\"fin\":true" : "\",\"fin\":false";
        out += ",\"payload_text\":";
        // Payload texts are UTF-8 by construction.
        appendEscaped(out, f.text());
        out += ",\"payload_bytes\":";
        appendNumber(out, f.payloadBytes);
        out += f.truncated ? ",\"truncated\":true" : ",\"truncated\":false";
        out += ",\"timestamp_ms\":";
        appendNumber(out, f.timestampMs);
        out += '}';
    }
    out += "]}";
    return out;
}

} // namespace ostrevo::core::ws

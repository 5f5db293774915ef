#include "ws/SnapshotJson.h"

#include "ws/PayloadText.h"

namespace ostrevo::core::ws {

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    // Payload texts are valid already; the entry id comes from the caller.
    std::string repaired;
    if (!isUtf8(text)) {
        repaired = lossyUtf8(text);
        text = repaired;
    }
    out += '"';
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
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
    out.append(text.substr(plainFrom));
    out += '"';
}

std::string serializeSnapshot(std::string_view entryId, const RecordCopy& record) {
    std::size_t size = 128 + entryId.size();
    for (const auto& f : record.frames)
        size += 180 + (f.text ? f.text->size() + f.text->size() / 8 : 0);
    std::string out;
    out.reserve(size);
    out += "{\"entry_id\":";
    appendJsonString(out, entryId);
    out += ",\"connected_at_ms\":";
    out += std::to_string(record.connectedAtMs);
    if (record.closedAtMs) {
        out += ",\"closed_at_ms\":";
        out += std::to_string(*record.closedAtMs);
    }
    out += ",\"frame_count\":";
    out += std::to_string(record.frameCount);
    out += ",\"frames\":[";
    bool first = true;
    for (const auto& f : record.frames) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"index\":";
        out += std::to_string(f.index);
        out += f.direction == Direction::clientToServer ? ",\"direction\":\"client_to_server\""
                                                        : ",\"direction\":\"server_to_client\"";
        out += ",\"opcode\":\"";
        out += opcodeName(f.opcode);
        out += f.fin ? "\",\"fin\":true" : "\",\"fin\":false";
        out += ",\"payload_text\":";
        appendJsonString(out, f.text ? std::string_view(*f.text) : std::string_view());
        out += ",\"payload_bytes\":";
        out += std::to_string(f.payloadBytes);
        out += f.truncated ? ",\"truncated\":true" : ",\"truncated\":false";
        out += ",\"timestamp_ms\":";
        out += std::to_string(f.timestampMs);
        out += '}';
    }
    out += "]}";
    return out;
}

} // namespace ostrevo::core::ws

#include "WebSocketTestSupport.h"

#include <nlohmann/json.hpp>

std::string frameJson(const FrameSpec& f) {
    nlohmann::json j = {{"index", f.index},
                        {"direction", f.fromClient ? "client_to_server" : "server_to_client"},
                        {"opcode", f.opcode},
                        {"fin", f.fin},
                        {"payload_text", f.payload},
                        {"payload_bytes", f.bytes < 0 ? static_cast<long long>(f.payload.size()) : f.bytes},
                        {"truncated", f.truncated},
                        {"timestamp_ms", f.timestampMs}};
    return j.dump();
}

std::string snapshotJson(const std::vector<FrameSpec>& frames, unsigned long long connectedAt,
                         std::optional<unsigned long long> closedAt, long long frameCount,
                         const std::string& entryId) {
    std::string out = "{\"entry_id\":\"" + entryId + "\",\"connected_at_ms\":" + std::to_string(connectedAt);
    if (closedAt)
        out += ",\"closed_at_ms\":" + std::to_string(*closedAt);
    out += ",\"frame_count\":" +
           std::to_string(frameCount < 0 ? static_cast<long long>(frames.size()) : frameCount) +
           ",\"frames\":[";
    for (size_t i = 0; i < frames.size(); ++i)
        out += (i ? "," : "") + frameJson(frames[i]);
    return out + "]}";
}

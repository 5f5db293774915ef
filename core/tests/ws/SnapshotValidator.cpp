#include "SnapshotValidator.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ostrevo::test {

namespace {

std::string checkFrame(const nlohmann::json& f) {
    static const std::set<std::string> directions = {"client_to_server", "server_to_client"};
    static const std::set<std::string> opcodes = {"continuation", "text", "binary", "close",
                                                  "ping",         "pong", "unknown"};
    if (!f.is_object())
        return "frame is not an object";
    for (const char* key : {"index", "payload_bytes"})
        if (!f.contains(key) || !f[key].is_number_integer())
            return std::string(key) + " is not an integer";
    if (!f.contains("timestamp_ms") || !f["timestamp_ms"].is_number_unsigned())
        return "timestamp_ms is not unsigned";
    for (const char* key : {"fin", "truncated"})
        if (!f.contains(key) || !f[key].is_boolean())
            return std::string(key) + " is not a boolean";
    if (!f.contains("payload_text") || !f["payload_text"].is_string())
        return "payload_text is not a string";
    if (!f.contains("direction") || !f["direction"].is_string() || !directions.count(f["direction"]))
        return "bad direction";
    if (!f.contains("opcode") || !f["opcode"].is_string() || !opcodes.count(f["opcode"]))
        return "bad opcode";
    return "";
}

} // namespace

std::string validateWsSnapshot(const std::string& text) {
    nlohmann::json j;
    try {
        // Strict: invalid UTF-8 in a string is an error, as it is for the application.
        j = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        return std::string("not JSON: ") + e.what();
    }
    if (!j.is_object())
        return "not an object";
    if (!j.contains("entry_id") || !j["entry_id"].is_string())
        return "entry_id";
    if (!j.contains("connected_at_ms") || !j["connected_at_ms"].is_number_unsigned())
        return "connected_at_ms";
    if (j.contains("closed_at_ms") && !j["closed_at_ms"].is_null() && !j["closed_at_ms"].is_number_unsigned())
        return "closed_at_ms";
    if (!j.contains("frame_count") || !j["frame_count"].is_number_integer())
        return "frame_count";
    if (!j.contains("frames") || !j["frames"].is_array())
        return "frames";
    for (const auto& f : j["frames"])
        if (auto fault = checkFrame(f); !fault.empty())
            return fault;
    return "";
}

} // namespace ostrevo::test

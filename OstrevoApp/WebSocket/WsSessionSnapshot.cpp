#include "WebSocket/WsSessionSnapshot.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

Q_LOGGING_CATEGORY(lcWebSocket, "com.ostrevo.WebSocket")

namespace {

using json = nlohmann::json;

struct ReadError {
    std::string what;
};

const json& require(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw ReadError{std::string("missing ") + key};
    return *it;
}

std::int64_t signed64(const json& v, const char* key) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw ReadError{std::string(key) + " beyond 64 bits"};
        return v.get<std::int64_t>();
    }
    throw ReadError{std::string(key) + " is not an integer"};
}

std::uint64_t unsigned64(const json& v, const char* key) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer())
        throw ReadError{std::string(key) + " is negative"};
    throw ReadError{std::string(key) + " is not an integer"};
}

bool boolean(const json& v, const char* key) {
    if (!v.is_boolean())
        throw ReadError{std::string(key) + " is not a boolean"};
    return v.get<bool>();
}

const std::string& text(const json& v, const char* key) {
    if (!v.is_string())
        throw ReadError{std::string(key) + " is not a string"};
    return v.get_ref<const std::string&>();
}

WsFrame readFrame(const json& f) {
    if (!f.is_object())
        throw ReadError{"frame is not an object"};
    WsFrame out;
    out.index = signed64(require(f, "index"), "index");
    const auto direction = wsDirectionFromRaw(text(require(f, "direction"), "direction"));
    if (!direction)
        throw ReadError{"unknown direction"};
    out.direction = *direction;
    const auto opcode = wsOpcodeFromRaw(text(require(f, "opcode"), "opcode"));
    if (!opcode)
        throw ReadError{"unknown opcode"};
    out.opcode = *opcode;
    out.fin = boolean(require(f, "fin"), "fin");
    out.payloadText = QString::fromStdString(text(require(f, "payload_text"), "payload_text"));
    out.payloadBytes = signed64(require(f, "payload_bytes"), "payload_bytes");
    out.truncated = boolean(require(f, "truncated"), "truncated");
    out.timestampMs = unsigned64(require(f, "timestamp_ms"), "timestamp_ms");
    return out;
}

// The first failure per entry id, so a broken core does not flood the log every 500 ms.
void logOnce(const std::string& entryId, const std::string& what) {
    static std::mutex mutex;
    static std::set<std::string> seen;
    std::lock_guard lock(mutex);
    if (seen.insert(entryId).second)
        qCDebug(lcWebSocket) << "unreadable frame snapshot for" << entryId.c_str() << ":" << what.c_str();
}

} // namespace

std::optional<WsSessionSnapshot> WsSessionSnapshot::read(const QByteArray& utf8) {
    json j = json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        logOnce("", "not a JSON object");
        return std::nullopt;
    }
    std::string entryForLog;
    if (auto it = j.find("entry_id"); it != j.end() && it->is_string())
        entryForLog = it->get<std::string>();
    try {
        WsSessionSnapshot out;
        out.entryId = QString::fromStdString(text(require(j, "entry_id"), "entry_id"));
        out.connectedAtMs = unsigned64(require(j, "connected_at_ms"), "connected_at_ms");
        if (auto it = j.find("closed_at_ms"); it != j.end() && !it->is_null())
            out.closedAtMs = unsigned64(*it, "closed_at_ms");
        out.frameCount = signed64(require(j, "frame_count"), "frame_count");
        const json& frames = require(j, "frames");
        if (!frames.is_array())
            throw ReadError{"frames is not an array"};
        out.frames.reserve(static_cast<qsizetype>(frames.size()));
        for (const auto& f : frames)
            out.frames.push_back(readFrame(f));
        return out;
    } catch (const ReadError& e) {
        logOnce(entryForLog, e.what);
    } catch (const json::exception& e) {
        logOnce(entryForLog, e.what());
    }
    return std::nullopt;
}

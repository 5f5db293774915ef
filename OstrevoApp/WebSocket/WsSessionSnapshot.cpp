#include "WebSocket/WsSessionSnapshot.h"

#include "Platform/JsonOnDemand.h"

#include <QLoggingCategory>

#include <array>
#include <mutex>
#include <set>

Q_LOGGING_CATEGORY(lcWebSocket, "com.ostrevo.WebSocket")

namespace od = simdjson::ondemand;
using namespace Platform::JsonOnDemand;

namespace {

// A reply holds thousands of frames with their payloads, so it is read in one pass with the On-Demand parser
// rather than through a document. As in a document, the last of repeated keys counts, and values no one
// reads are still checked.

struct ReadError {
    std::string what;
};

// One value as read; a nested object or array is only noted as such.
struct Scalar {
    enum class Type { missing, null, boolean, negative, nonNegative, fractional, string, structured };
    Type type = Type::missing;
    bool flag = false;
    std::int64_t negative = 0;
    std::uint64_t value = 0;
    std::string_view text; // into the parser's buffer: valid until the next reply is read
};
using Type = Scalar::Type;

bool readScalar(od::value value, Scalar& out) {
    od::json_type type;
    if (value.type().get(type)) {
        return false;
    }
    switch (type) {
    case od::json_type::array:
    case od::json_type::object:
        out.type = Type::structured;
        return !skip(value);
    case od::json_type::number: {
        od::number number;
        if (value.get_number().get(number)) {
            return false;
        }
        switch (number.get_number_type()) {
        case od::number_type::signed_integer:
            if (number.get_int64() < 0) {
                out.type = Type::negative;
                out.negative = number.get_int64();
            } else {
                out.type = Type::nonNegative;
                out.value = static_cast<std::uint64_t>(number.get_int64());
            }
            return true;
        case od::number_type::unsigned_integer:
            out.type = Type::nonNegative;
            out.value = number.get_uint64();
            return true;
        default:
            out.type = Type::fractional;
            return true;
        }
    }
    case od::json_type::string:
        out.type = Type::string;
        return !value.get_string().get(out.text);
    case od::json_type::boolean:
        out.type = Type::boolean;
        return !value.get_bool().get(out.flag);
    case od::json_type::null:
        out.type = Type::null;
        return isNull(value);
    }
    return false;
}

const Scalar& require(const Scalar& v, const char* key) {
    if (v.type == Type::missing || v.type == Type::null)
        throw ReadError{std::string("missing ") + key};
    return v;
}

std::int64_t signed64(const Scalar& v, const char* key) {
    if (v.type == Type::negative)
        return v.negative;
    if (v.type == Type::nonNegative) {
        if (v.value > std::uint64_t(INT64_MAX))
            throw ReadError{std::string(key) + " beyond 64 bits"};
        return static_cast<std::int64_t>(v.value);
    }
    throw ReadError{std::string(key) + " is not an integer"};
}

std::uint64_t unsigned64(const Scalar& v, const char* key) {
    if (v.type == Type::nonNegative)
        return v.value;
    if (v.type == Type::negative)
        throw ReadError{std::string(key) + " is negative"};
    throw ReadError{std::string(key) + " is not an integer"};
}

bool boolean(const Scalar& v, const char* key) {
    if (v.type != Type::boolean)
        throw ReadError{std::string(key) + " is not a boolean"};
    return v.flag;
}

std::string_view text(const Scalar& v, const char* key) {
    if (v.type != Type::string)
        throw ReadError{std::string(key) + " is not a string"};
    return v.text;
}

enum FrameKey { kIndex, kDirection, kOpcode, kFin, kPayloadText, kPayloadBytes, kTruncated, kTimestamp };
constexpr std::array<std::string_view, 8> kFrameKeys = {
    "index", "direction", "opcode", "fin", "payload_text", "payload_bytes", "truncated", "timestamp_ms"};

// Frames never change once recorded, so a payload already read in the last reply is shared rather than
// converted and stored again; each reply repeats thousands of them.
class EarlierFrames {
public:
    explicit EarlierFrames(const QList<WsFrame>& frames) : frames_(frames) {}

    QString payloadText(std::int64_t index, std::string_view utf8) {
        while (next_ < frames_.size() && frames_[next_].index < index)
            ++next_;
        const QUtf8StringView text(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (next_ < frames_.size() && frames_[next_].index == index &&
            QAnyStringView::compare(QStringView(frames_[next_].payloadText), text) == 0)
            return frames_[next_].payloadText;
        return text.toString();
    }

private:
    const QList<WsFrame>& frames_;
    qsizetype next_ = 0;
};

WsFrame frameFrom(const std::array<Scalar, 8>& v, EarlierFrames& earlier) {
    WsFrame out;
    out.index = signed64(require(v[kIndex], "index"), "index");
    const auto direction = wsDirectionFromRaw(text(require(v[kDirection], "direction"), "direction"));
    if (!direction)
        throw ReadError{"unknown direction"};
    out.direction = *direction;
    const auto opcode = wsOpcodeFromRaw(text(require(v[kOpcode], "opcode"), "opcode"));
    if (!opcode)
        throw ReadError{"unknown opcode"};
    out.opcode = *opcode;
    out.fin = boolean(require(v[kFin], "fin"), "fin");
    out.payloadText = earlier.payloadText(out.index, text(require(v[kPayloadText], "payload_text"), "payload_text"));
    out.payloadBytes = signed64(require(v[kPayloadBytes], "payload_bytes"), "payload_bytes");
    out.truncated = boolean(require(v[kTruncated], "truncated"), "truncated");
    out.timestampMs = unsigned64(require(v[kTimestamp], "timestamp_ms"), "timestamp_ms");
    return out;
}

// The frames array: false on malformed JSON; error holds the first frame that does not read.
bool readFrames(od::value value, QList<WsFrame>& frames, std::string& error, const QList<WsFrame>& previous) {
    frames.clear();
    error.clear();
    od::array array;
    if (value.get_array().get(array)) {
        return false;
    }
    EarlierFrames earlier(previous);
    std::array<Scalar, 8> fields;
    for (auto element : array) {
        od::value item;
        od::json_type type;
        if (std::move(element).get(item) || item.type().get(type)) {
            return false;
        }
        if (type != od::json_type::object) {
            if (error.empty())
                error = "frame is not an object";
            if (skip(item))
                return false;
            continue;
        }
        fields.fill(Scalar());
        const bool ok = forEachMember(item, [&](std::string_view key, od::value member) {
            for (std::size_t k = 0; k < kFrameKeys.size(); ++k) {
                if (key == kFrameKeys[k])
                    return readScalar(member, fields[k]);
            }
            return !skip(member);
        });
        if (!ok)
            return false;
        if (error.empty()) {
            try {
                frames.push_back(frameFrom(fields, earlier));
            } catch (const ReadError& e) {
                error = e.what;
            }
        }
    }
    return true;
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

std::optional<WsSessionSnapshot> WsSessionSnapshot::read(const QByteArray& utf8,
                                                         const QList<WsFrame>& previous) {
    // One parser per polling thread: its buffers grow to the largest reply and are reused.
    thread_local od::parser parser;
    thread_local std::string scratch;
    Scalar entryId, connectedAt, closedAt, frameCount, framesValue;
    std::string entryText;
    WsSessionSnapshot out;
    std::string framesError;
    bool framesIsArray = false;
    const auto size = static_cast<std::size_t>(utf8.size());
    od::document document;
    od::value root;
    bool wellFormed = size > 0 && !parser.iterate(padded(utf8.constData(), size, size, scratch)).get(document) &&
                      !document.get_value().get(root);
    wellFormed = wellFormed && forEachMember(root, [&](std::string_view key, od::value member) {
        if (key == "entry_id") {
            // Kept as text: the parser's buffer is reused by the frames that follow.
            if (!readScalar(member, entryId))
                return false;
            entryText.assign(entryId.text);
            return true;
        }
        if (key == "connected_at_ms")
            return readScalar(member, connectedAt);
        if (key == "closed_at_ms")
            return readScalar(member, closedAt);
        if (key == "frame_count")
            return readScalar(member, frameCount);
        if (key == "frames") {
            od::json_type type;
            if (member.type().get(type))
                return false;
            framesIsArray = type == od::json_type::array;
            if (!framesIsArray)
                return readScalar(member, framesValue);
            framesValue.type = Type::structured;
            if (frameCount.type == Type::nonNegative)
                out.frames.reserve(static_cast<qsizetype>(std::min<std::uint64_t>(frameCount.value, 100000)));
            return readFrames(member, out.frames, framesError, previous);
        }
        return !skip(member);
    });
    wellFormed = wellFormed && atEnd(document);
    if (!wellFormed) {
        logOnce("", "not a JSON object");
        return std::nullopt;
    }
    const std::string entryForLog = entryId.type == Type::string ? entryText : std::string();
    try {
        require(entryId, "entry_id");
        if (entryId.type != Type::string)
            throw ReadError{"entry_id is not a string"};
        out.entryId = QString::fromStdString(entryText);
        out.connectedAtMs = unsigned64(require(connectedAt, "connected_at_ms"), "connected_at_ms");
        if (closedAt.type != Type::missing && closedAt.type != Type::null)
            out.closedAtMs = unsigned64(closedAt, "closed_at_ms");
        out.frameCount = signed64(require(frameCount, "frame_count"), "frame_count");
        require(framesValue, "frames");
        if (!framesIsArray)
            throw ReadError{"frames is not an array"};
        if (!framesError.empty())
            throw ReadError{framesError};
        return out;
    } catch (const ReadError& e) {
        logOnce(entryForLog, e.what);
    }
    return std::nullopt;
}

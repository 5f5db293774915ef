#include "WebSocket/WsSessionSnapshot.h"

#include "WebSocket/JsonCursor.h"

#include <QAnyStringView>
#include <QLoggingCategory>

#include <array>
#include <mutex>
#include <set>

Q_LOGGING_CATEGORY(lcWebSocket, "com.ostrevo.WebSocket")

namespace {

// A reply holds thousands of frames with their payloads, so it is read in one pass over the text rather than
// through a document. As in a document, the last of repeated keys counts.

struct ReadError {
    std::string what;
};

using Type = JsonScalar::Type;

const JsonScalar& require(const JsonScalar& v, const char* key) {
    if (v.type == Type::missing || v.type == Type::null)
        throw ReadError{std::string("missing ") + key};
    return v;
}

std::int64_t signed64(const JsonScalar& v, const char* key) {
    if (v.type == Type::negative)
        return v.negative;
    if (v.type == Type::nonNegative) {
        if (v.value > std::uint64_t(INT64_MAX))
            throw ReadError{std::string(key) + " beyond 64 bits"};
        return static_cast<std::int64_t>(v.value);
    }
    throw ReadError{std::string(key) + " is not an integer"};
}

std::uint64_t unsigned64(const JsonScalar& v, const char* key) {
    if (v.type == Type::nonNegative)
        return v.value;
    if (v.type == Type::negative)
        throw ReadError{std::string(key) + " is negative"};
    throw ReadError{std::string(key) + " is not an integer"};
}

bool boolean(const JsonScalar& v, const char* key) {
    if (v.type != Type::boolean)
        throw ReadError{std::string(key) + " is not a boolean"};
    return v.flag;
}

const std::string& text(const JsonScalar& v, const char* key) {
    if (v.type != Type::string)
        throw ReadError{std::string(key) + " is not a string"};
    return v.text;
}

// A key, as a view into the text when it has no escapes.
bool readKey(JsonCursor& in, std::string& buffer, std::string_view& key) {
    if (in.plainString(key))
        return true;
    if (!in.string(buffer))
        return false;
    key = buffer;
    return true;
}

// The members of an object whose "{" is taken; member reads each value after its key.
template <class Member> bool members(JsonCursor& in, Member&& member) {
    if (in.take('}'))
        return true;
    std::string buffer;
    std::string_view key;
    do {
        if (!readKey(in, buffer, key) || !in.take(':') || !member(key))
            return false;
    } while (in.take(','));
    return in.take('}');
}

enum FrameKey { kIndex, kDirection, kOpcode, kFin, kPayloadText, kPayloadBytes, kTruncated, kTimestamp };
constexpr std::array<std::string_view, 8> kFrameKeys = {
    "index", "direction", "opcode", "fin", "payload_text", "payload_bytes", "truncated", "timestamp_ms"};

struct FrameFields {
    std::array<JsonScalar, 8> values;
    std::string_view payloadText; // set when payload_text is a string: into the reply or into values

    void reset() {
        for (auto& v : values)
            v.type = Type::missing;
    }
};

bool readPayloadText(JsonCursor& in, FrameFields& fields) {
    auto& slot = fields.values[kPayloadText];
    if (in.plainString(fields.payloadText)) {
        slot.type = Type::string;
        return true;
    }
    if (!in.scalar(slot))
        return false;
    if (slot.type == Type::string)
        fields.payloadText = slot.text;
    return true;
}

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
            QAnyStringView::equal(frames_[next_].payloadText, text))
            return frames_[next_].payloadText;
        return text.toString();
    }

private:
    const QList<WsFrame>& frames_;
    qsizetype next_ = 0;
};

WsFrame frameFrom(const FrameFields& fields, EarlierFrames& earlier) {
    const auto& v = fields.values;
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
    text(require(v[kPayloadText], "payload_text"), "payload_text");
    out.payloadText = earlier.payloadText(out.index, fields.payloadText);
    out.payloadBytes = signed64(require(v[kPayloadBytes], "payload_bytes"), "payload_bytes");
    out.truncated = boolean(require(v[kTruncated], "truncated"), "truncated");
    out.timestampMs = unsigned64(require(v[kTimestamp], "timestamp_ms"), "timestamp_ms");
    return out;
}

// The frames array after its "[": false on malformed JSON; error holds the first frame that does not read.
bool readFrames(JsonCursor& in, QList<WsFrame>& frames, std::string& error, const QList<WsFrame>& previous) {
    frames.clear();
    error.clear();
    if (in.take(']'))
        return true;
    FrameFields fields;
    EarlierFrames earlier(previous);
    do {
        if (!in.take('{')) {
            if (error.empty())
                error = "frame is not an object";
            if (!in.skip())
                return false;
            continue;
        }
        fields.reset();
        const bool ok = members(in, [&](std::string_view key) {
            for (std::size_t k = 0; k < kFrameKeys.size(); ++k) {
                if (key == kFrameKeys[k])
                    return k == kPayloadText ? readPayloadText(in, fields) : in.scalar(fields.values[k]);
            }
            return in.skip();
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
    } while (in.take(','));
    return in.take(']');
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
    JsonCursor in(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    JsonScalar entryId, connectedAt, closedAt, frameCount, framesValue;
    WsSessionSnapshot out;
    std::string framesError;
    bool framesIsArray = false;
    const bool wellFormed = in.take('{') &&
                            members(in,
                                    [&](std::string_view key) {
                                        if (key == "entry_id")
                                            return in.scalar(entryId);
                                        if (key == "connected_at_ms")
                                            return in.scalar(connectedAt);
                                        if (key == "closed_at_ms")
                                            return in.scalar(closedAt);
                                        if (key == "frame_count")
                                            return in.scalar(frameCount);
                                        if (key == "frames") {
                                            framesIsArray = in.take('[');
                                            if (!framesIsArray)
                                                return in.scalar(framesValue);
                                            framesValue.type = Type::structured;
                                            if (frameCount.type == Type::nonNegative)
                                                out.frames.reserve(static_cast<qsizetype>(
                                                    std::min<std::uint64_t>(frameCount.value, 100000)));
                                            return readFrames(in, out.frames, framesError, previous);
                                        }
                                        return in.skip();
                                    }) &&
                            in.atEnd();
    if (!wellFormed) {
        logOnce("", "not a JSON object");
        return std::nullopt;
    }
    const std::string entryForLog = entryId.type == Type::string ? entryId.text : std::string();
    try {
        out.entryId = QString::fromStdString(text(require(entryId, "entry_id"), "entry_id"));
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

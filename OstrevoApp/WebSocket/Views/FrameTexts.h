#pragma once

#include "WebSocket/WsFrame.h"

#include <QString>

#include <cstdint>
#include <optional>

// Texts the frame row and detail views share.
namespace FrameTexts {

QString opcodeLabel(WsOpcode opcode);
// Local time of day with milliseconds ("HH:mm:ss.zzz").
QString timeOfDay(std::uint64_t timestampMs);
// Local date and time with milliseconds ("yyyy-MM-dd HH:mm:ss.zzz").
QString fullDate(std::uint64_t timestampMs);
// "#" and index + 1.
QString ordinal(std::int64_t index);
// The payload as the views show it: a binary, ping, pong or unknown frame whose bytes read as text only
// because they are valid UTF-8, but hold control characters (other than tab and line breaks), as the
// lower-case hex pairs the core gives any other binary payload; everything else as received.
QString shownPayload(const WsFrame& frame);
// The row's one-line preview of shownPayload: at most 120 user-perceived characters.
QString payloadPreview(const WsFrame& frame);
// A text payload as pretty-printed JSON, or nothing when it is not JSON.
std::optional<QString> prettyPayload(const QString& text);
QColor directionColor(WsDirection direction);

} // namespace FrameTexts

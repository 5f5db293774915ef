#include "WebSocket/Views/FrameTexts.h"

#include "Platform/NumberText.h"
#include <QDateTime>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace FrameTexts {

QString opcodeLabel(WsOpcode opcode) {
    switch (opcode) {
    case WsOpcode::continuation:
        return QStringLiteral("CON");
    case WsOpcode::text:
        return QStringLiteral("TXT");
    case WsOpcode::binary:
        return QStringLiteral("BIN");
    case WsOpcode::close:
        return QStringLiteral("CLO");
    case WsOpcode::ping:
        return QStringLiteral("PNG");
    case WsOpcode::pong:
        return QStringLiteral("PON");
    case WsOpcode::unknown:
        break;
    }
    return QStringLiteral("???");
}

QString timeOfDay(std::uint64_t timestampMs) {
    // The list's time of day; frames a few milliseconds apart still tell apart.
    return Platform::timeOfDayText(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timestampMs)), true);
}

QString fullDate(std::uint64_t timestampMs) {
    return Platform::dateTimeText(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timestampMs)));
}

QString ordinal(std::int64_t index) {
    // The successor of the largest index wraps rather than overflowing.
    return QStringLiteral("#") +
           QString::number(static_cast<std::int64_t>(static_cast<std::uint64_t>(index) + 1));
}

QString shownPayload(const WsFrame& frame) {
    switch (frame.opcode) {
    case WsOpcode::binary:
    case WsOpcode::ping:
    case WsOpcode::pong:
    case WsOpcode::unknown:
        break;
    default:
        return frame.payloadText;
    }
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f);
    };
    if (std::none_of(frame.payloadText.cbegin(), frame.payloadText.cend(), isControl))
        return frame.payloadText;
    // The core sent these bytes unchanged as UTF-8, so encoding the text gives them back.
    return QString::fromLatin1(frame.payloadText.toUtf8().toHex(' '));
}

QString payloadPreview(const WsFrame& frame) {
    const QString text = shownPayload(frame);
    if (text.isEmpty())
        return frame.isControl() ? QStringLiteral("(control)") : QStringLiteral("(empty)");
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < 120) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

std::optional<QString> prettyPayload(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto parsed = nlohmann::json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return QString::fromStdString(parsed.dump(2));
}

QColor directionColor(WsDirection direction) {
    return direction == WsDirection::clientToServer ? QColor(0, 122, 255) : QColor(52, 199, 89);
}

} // namespace FrameTexts

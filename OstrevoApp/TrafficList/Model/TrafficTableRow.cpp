#include "TrafficList/Model/TrafficTableRow.h"

#include "Traffic/StatusColor.h"
#include "Traffic/TrafficEntryDisplay.h"

namespace {

bool bit(const RowIndicators& indicators, RowIndicator indicator) {
    return indicators[static_cast<std::size_t>(indicator)];
}

} // namespace

TrafficRowTexts TrafficTableRow::textsFor(const TrafficHead& entry) {
    TrafficRowTexts texts;
    texts.url = entry.request.url;
    texts.clientName = entry.clientName();
    texts.method = entry.request.method;
    if (entry.isWebSocket) {
        texts.statusText = QStringLiteral("WebSocket");
    } else {
        texts.statusText = statusLabel(entry);
        if (entry.mapLocal) {
            texts.statusText += QStringLiteral(" \u00B7 Local");
        }
    }
    texts.time = trafficTimeFormatter().stringFromTimestamp(entry.request.timestamp);
    if (!entry.response) {
        texts.statusCode = QStringLiteral("\u2014");
    } else if (entry.breakpointUserAbort) {
        texts.statusCode = QStringLiteral("999");
    } else if (entry.response->statusCode == 0 &&
               entry.response->statusText.startsWith(QLatin1String("SSL "))) {
        texts.statusCode = QStringLiteral("SSL");
    } else if (entry.response->statusCode != 0) {
        texts.statusCode = QString::number(entry.response->statusCode);
    } else {
        texts.statusCode = QStringLiteral("\u2014");
    }
    texts.colorName = statusColorName(entry);
    texts.statusColor = statusColor(texts.colorName);
    return texts;
}

QString breakpointIndicatorTooltip(const RowIndicators& indicators) {
    if (bit(indicators, RowIndicator::activeBreakpoint)) {
        if (!bit(indicators, RowIndicator::pausedAtResponse)) {
            return QStringLiteral(
                "Paused at breakpoint (request phase). Traffic is held before the request is "
                "sent to the server.");
        }
        return QStringLiteral("Paused at breakpoint (response phase). Traffic is held before the response is "
                              "delivered to the client.");
    }
    if (bit(indicators, RowIndicator::breakpointRule)) {
        const QString prefix = QStringLiteral("Breakpoint armed \u2014 ");
        if (!bit(indicators, RowIndicator::ruleBreaksOnRequest)) {
            return prefix +
                   QStringLiteral("Pauses when the response is received (before it reaches the client).");
        }
        if (!bit(indicators, RowIndicator::ruleBreaksOnResponse)) {
            return prefix + QStringLiteral("Pauses before the request is sent to the server.");
        }
        return prefix + QStringLiteral("Pauses when the request is sent and when the response is received.");
    }
    return QString();
}

const TrafficRowTexts& TrafficTableRow::texts(const TrafficHead& shown) const {
    if (!texts_) {
        texts_ = std::make_shared<const TrafficRowTexts>(textsFor(shown));
    }
    return *texts_;
}

#pragma once

#include "Traffic/TrafficEntry.h"

#include <QScrollArea>
#include <optional>

class QLabel;

// The response Header tab: status dot and line, the duration when known, then every header sorted by
// lower-cased name, read-only.
class ResponseHeadersKeyValueView : public QScrollArea {
    Q_OBJECT

public:
    ResponseHeadersKeyValueView(const HttpResponse& response, std::optional<quint64> durationMs,
                                QWidget* parent = nullptr);

    // "Duration: N ms" for a known duration.
    static QString durationText(quint64 durationMs);
    // That text in the small grey line under the status.
    static QLabel* durationLine(quint64 durationMs, QWidget* parent);
    // The 8 px dot in a status colour.
    static QLabel* statusDot(const QColor& color, QWidget* parent);
};

#include "Traffic/StatusColor.h"

namespace {
// The system palette's accent colours.
const QColor systemGreen(52, 199, 89);
const QColor systemBlue(0, 122, 255);
const QColor systemOrange(255, 149, 0);
const QColor systemRed(255, 59, 48);
const QColor systemGray(142, 142, 147);
} // namespace

QColor statusColor(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("green")) {
        return systemGreen;
    }
    if (lower == QLatin1String("blue")) {
        return systemBlue;
    }
    if (lower == QLatin1String("orange")) {
        return systemOrange;
    }
    if (lower == QLatin1String("red")) {
        return systemRed;
    }
    return systemGray;
}

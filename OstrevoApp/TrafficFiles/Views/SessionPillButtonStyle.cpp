#include "TrafficFiles/Views/SessionPillButtonStyle.h"

#include <QPalette>

QColor SessionPillButtonStyle::labelColor(const QPalette& palette) const {
    return accent ? QColor(Qt::white) : palette.color(QPalette::WindowText);
}

QColor SessionPillButtonStyle::fillColor(const QPalette& palette, bool pressed) const {
    QColor color = accent ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText);
    if (accent) {
        color.setAlphaF(pressed ? 0.88f : 1.0f);
    } else {
        color.setAlphaF(pressed ? 0.10f : 0.07f);
    }
    return color;
}

#pragma once

#include <QColor>

class QPalette;

// The Sessions panel's buttons: 11-point semibold labels inset 12 by 6 on a rounded rectangle (radius 7).
struct SessionPillButtonStyle {
    bool accent = false;

    static constexpr int horizontalInset = 12;
    static constexpr int verticalInset = 6;
    static constexpr qreal cornerRadius = 7;

    QColor labelColor(const QPalette& palette) const;
    QColor fillColor(const QPalette& palette, bool pressed) const;
    static qreal opacity(bool pressed) { return pressed ? 0.9 : 1.0; }
};

#pragma once

#include <QColor>

class QPalette;

// The Scripts panel's header buttons: 11-point medium labels inset 10 by 5 on a rounded rectangle (radius
// 6). Destructive wins over accent.
struct ScriptPillButtonStyle {
    bool accent = false;
    bool destructive = false;

    QColor labelColor(const QPalette& palette) const;
    QColor fillColor(const QPalette& palette, bool pressed) const;
    static qreal opacity(bool pressed) { return pressed ? 0.85 : 1.0; }
};

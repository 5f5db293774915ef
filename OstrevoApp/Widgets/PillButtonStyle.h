#pragma once

#include <QColor>
#include <QFont>

class QPalette;

// How a PillButton looks: its metrics, its colour role and the alphas of its fill. The presets match the
// rail panels that use them; a panel may adjust a field (say, a larger label) on top.
struct PillButtonStyle {
    enum class Role { plain, accent, destructive };

    Role role = Role::plain;
    int horizontalInset = 12;
    int verticalInset = 6;
    qreal cornerRadius = 7;
    // Pulls the outline in on every side, so an antialiased edge sits on whole pixels.
    qreal outlineInset = 0;
    int symbolGap = 5;
    qreal pointSize = 11;
    QFont::Weight weight = QFont::DemiBold;
    qreal pressedOpacity = 0.9;
    qreal disabledOpacity = 1.0;
    qreal plainFill = 0.07;
    qreal plainPressedFill = 0.10;
    qreal accentPressedFill = 0.88;
    qreal destructiveFill = 0.12;
    qreal destructivePressedFill = 0.25;

    // 11-point medium labels inset 10 by 5, radius 6; half opaque while disabled.
    static PillButtonStyle scripts(Role role);
    // 11-point semibold labels inset 12 by 6, radius 7.
    static PillButtonStyle sessions(Role role);
    // 12-point semibold labels inset 12 by 6, radius 7; the fill stays put while pressed.
    static PillButtonStyle rules(Role role);

    QColor labelColor(const QPalette& palette) const;
    QColor fillColor(const QPalette& palette, bool pressed) const;
    qreal opacity(bool pressed, bool enabled) const;
};

#pragma once

#include <QColor>
#include <QFont>

class QPalette;

// How a PillButton looks: its metrics, its colour role and the alphas of its fill. The app has one button
// family: accent for the action a view or sheet exists for, plain for the rest (Cancel, Skip, helpers),
// destructive for what removes or aborts. Every button of the window is one of these three.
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
    // When set, the label's size in pixels instead of pointSize: for a view whose own texts are sized in
    // pixels (the API client), so its pills read as the texts and buttons beside them.
    int pixelSize = 0;
    QFont::Weight weight = QFont::DemiBold;
    qreal pressedOpacity = 0.9;
    qreal plainFill = 0.07;
    qreal plainPressedFill = 0.10;
    qreal accentPressedFill = 0.88;
    qreal destructiveFill = 0.12;
    qreal destructivePressedFill = 0.25;

    // The family: 12-point semibold labels inset 12 by 6, radius 7; pressed at 75% opacity, the fill stays.
    static PillButtonStyle standard(Role role);
    // The same at 13 points, for the one button of an empty state.
    static PillButtonStyle large(Role role);

    QColor labelColor(const QPalette& palette) const;
    QColor fillColor(const QPalette& palette, bool pressed) const;
    // Switched off, every role is the same quiet pill: a faint grey fill and a label faded to 3 : 1 on it, so
    // it reads as off and can still be read. Drawn at full opacity.
    QColor disabledFillColor(const QPalette& palette) const;
    QColor disabledLabelColor(const QPalette& palette) const;
    qreal opacity(bool pressed, bool enabled) const;
};

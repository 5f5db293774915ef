#pragma once

#include <QColor>

class QPalette;

// Colour arithmetic for keeping text legible whatever palette the desktop hands over.
namespace ReadableColor {

// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// top drawn over an opaque bottom.
QColor over(const QColor& top, const QColor& bottom);

// The shade of hue (same hue and saturation, another lightness) nearest to it that reads at needed : 1 on
// background: darker on a light background, lighter on a dark one. hue itself when it already reads.
QColor shadeOn(const QColor& hue, const QColor& background, double needed = 4.5);

// The shade of hue that reads on a tint of itself (hue at tintAlpha) over background, for chips and badges.
QColor shadeOnTint(const QColor& hue, qreal tintAlpha, const QColor& background, double needed = 4.5);

// The shade of hue that reads on both the window and the fields of palette, on a tint of itself at tintAlpha.
QColor shadeIn(const QColor& hue, const QPalette& palette, qreal tintAlpha = 0, double needed = 4.5);

} // namespace ReadableColor

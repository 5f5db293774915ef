#pragma once

#include <QColor>

// Colour arithmetic for keeping text legible whatever palette the desktop hands over.
namespace ReadableColor {

// The WCAG contrast ratio of two opaque colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// top drawn over an opaque bottom.
QColor over(const QColor& top, const QColor& bottom);

} // namespace ReadableColor

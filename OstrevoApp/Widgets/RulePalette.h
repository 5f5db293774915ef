#pragma once

#include <QColor>
#include <QPalette>

// The system colours the rail panels and rule editors name, taken from the widget's palette where it has
// them.
namespace RulePalette {

QColor primary(const QPalette& palette, qreal opacity = 1.0);
QColor secondary(const QPalette& palette, qreal opacity = 1.0);
// Text a step fainter than the primary that still reads as body text (4.5 : 1) on the window, a field or a
// faint card, in a light theme and a dark one.
QColor secondaryText(const QPalette& palette);
QColor tertiary(const QPalette& palette);
QColor quaternary(const QPalette& palette);
QColor accent(const QPalette& palette, qreal opacity = 1.0);
QColor controlBackground(const QPalette& palette);

QColor red(qreal opacity = 1.0);
QColor indigo(qreal opacity = 1.0);
QColor purple(qreal opacity = 1.0);

} // namespace RulePalette

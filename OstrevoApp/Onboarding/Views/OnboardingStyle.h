#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

// Text styles, colours and glyphs of the setup screens, in the platform's sizes.
namespace OnboardingStyle {

enum class TextStyle { title, title2, title3, body, subheadline, caption, caption2 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

QColor accent();
QColor green();
QColor red();
QColor primary(qreal opacity = 1.0);
QColor secondary();
QColor tertiary();

// The symbols these screens use, including the few the shared glyph table lacks.
QPixmap symbol(const QString& name, const QColor& color, int size);

} // namespace OnboardingStyle

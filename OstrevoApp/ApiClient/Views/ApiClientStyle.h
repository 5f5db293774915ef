#pragma once

#include "ApiClient/Model/ApiClientEnums.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The API client's shared palette and small shared pieces. Sizes are logical pixels.
namespace ApiClientStyle {

QColor gradientStart();
QColor gradientEnd();
QColor accent();
QColor blue();
QColor addBlue();

QColor methodColor(const QString& method);
// The method's hue in the theme's shade that reads as text on the client's fields and window.
QColor methodTextColor(const QString& method);
QColor statusColor(qint64 code);
QColor secondaryColor();
QColor tertiaryColor();
QColor separatorColor();
QColor controlBackground();
QColor textBackground();
QColor windowBackground();

// The system font at a pixel size and weight.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color, double alpha = 1.0);

// A label of the text in that font and colour, on no background of its own.
QLabel* label(const QString& text, const QFont& font, const QColor& color);
// The remove glyph of the editable tables, as a flat button.
QPushButton* removeRowIcon(double opacity);
// A small caps caption of the environment editor, followed by stretch by the caller.
QLabel* envSectionCaption(const QString& title, int pixelSize, double tracking);
// Fills a picker with the given body kinds, each titled by its raw value and carrying the kind.
void bodyTypePickerOptions(QComboBox* picker, const QList<RequestBodyType>& types);
RequestBodyType bodyTypeAt(const QComboBox* picker, int index);

} // namespace ApiClientStyle

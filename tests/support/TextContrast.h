#pragma once

#include <QColor>
#include <QList>
#include <QString>

class QImage;
class QRect;
class QWidget;

// How well each text a widget tree shows stands out from what is drawn behind it, measured on the drawn
// pixels: the glyph pixel farthest from the region's most common colour against that colour, as the WCAG
// contrast ratio. Glyph shapes and fonts do not matter, only the colours drawn.
namespace TextContrast {

struct Reading {
    QString widget; // class and object name
    QString text;
    double ratio = 0;
    double needed = 0; // 4.5 for body text, 3 for large text, placeholders and faded (disabled) rows
    QColor textColour;
    QColor backgroundColour;
    bool faded = false; // drawn through an opacity effect (a switched-off row)
};

double ratio(const QColor& a, const QColor& b);

struct Colours {
    QColor text;       // the pixel farthest from the background
    QColor background; // the most common pixel
    double ratio = 1.0;
    bool colouredInk = false; // most pixels that stand out from the background are saturated
};
Colours coloursIn(const QImage& picture, const QRect& rect);

// Hue carries it: a saturated, not dark colour (accent fills, badges, links, status colours).
bool isColoured(const QColor& colour);

// The ratio of the colours inside rect (in the picture's logical pixels); 1 when only one colour is there.
double ratioIn(const QImage& picture, const QRect& rect);

// Every shown, enabled text under root in neutral colours: labels, buttons, fields and their placeholders,
// text editors, item views' visible cells and header sections. Texts on or in a saturated colour are left out
// unless coloured is true (status words, chips and badges, read the same way).
QList<Reading> readAll(QWidget* root, bool coloured = false);

// For each shown horizontal rule (QFrame::HLine) under root: the contrast of its line against the pixels just
// above it. A faint rule under a title reads about 1.2 : 1; a black one far more.
QList<double> horizontalRules(QWidget* root);

} // namespace TextContrast

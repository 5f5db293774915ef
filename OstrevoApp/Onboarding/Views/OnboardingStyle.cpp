#include "Onboarding/Views/OnboardingStyle.h"

#include "Widgets/SymbolIcons.h"
#include "Widgets/TypeScale.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace OnboardingStyle {

QFont textFont(TextStyle style, QFont::Weight weight) {
    // The guide's styles fall on the app's type scale, so its texts read as the rest of the window.
    TypeScale::Role role = TypeScale::Role::body;
    switch (style) {
    case TextStyle::title:
    case TextStyle::title2:
        role = TypeScale::Role::title;
        break;
    case TextStyle::title3:
        role = TypeScale::Role::heading;
        break;
    case TextStyle::body:
        role = TypeScale::Role::body;
        break;
    case TextStyle::subheadline:
        role = TypeScale::Role::label;
        break;
    case TextStyle::caption:
    case TextStyle::caption2:
        role = TypeScale::Role::caption;
        break;
    }
    QFont f = TypeScale::font(role);
    f.setWeight(weight);
    return f;
}

QColor accent() {
    return QColor(0, 122, 255);
}
QColor green() {
    return QColor(52, 199, 89);
}
QColor red() {
    return QColor(255, 59, 48);
}
// The window's text colour, so the guide reads in a dark theme as in a light one.
QColor primary(qreal opacity) {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}
// Faint enough to rank below the titles, strong enough to read as body text (4.5 : 1) in either theme.
QColor secondary() {
    return primary(0.6);
}
QColor tertiary() {
    return primary(0.26);
}

namespace {

using Glyph = std::function<void(QPainter&, const QColor&)>;

QPen stroke(const QColor& c, qreal width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Drawn in a 16 by 16 box, like the shared table.
const QHash<QString, Glyph>& glyphs() {
    static const QHash<QString, Glyph> table = {
        {"iphone.gen3",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.3));
             p.drawRoundedRect(QRectF(4.5, 1.2, 7, 13.6), 2.2, 2.2);
             p.drawLine(QPointF(7.2, 13), QPointF(8.8, 13));
         }},
        {"ipad",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.3));
             p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.6, 1.6);
             p.drawPoint(QPointF(8, 13));
         }},
        {"safari",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.2));
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(QPolygonF({QPointF(11, 5), QPointF(8.9, 8.9), QPointF(7.1, 7.1)}));
             p.setBrush(Qt::NoBrush);
             p.setPen(stroke(c, 0.9));
             p.drawPolygon(QPolygonF({QPointF(5, 11), QPointF(7.1, 7.1), QPointF(8.9, 8.9)}));
         }},
        {"clock",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.3));
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawPolyline(QPolygonF({QPointF(8, 4.3), QPointF(8, 8), QPointF(10.6, 9.6)}));
         }},
        {"chevron.backward",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.8));
             p.drawPolyline(QPolygonF({QPointF(10, 2.5), QPointF(4.8, 8), QPointF(10, 13.5)}));
         }},
        {"cursorarrow.rays",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.1));
             p.drawLine(QPointF(6, 1), QPointF(6, 2.8));
             p.drawLine(QPointF(1, 6), QPointF(2.8, 6));
             p.drawLine(QPointF(2.5, 2.5), QPointF(3.7, 3.7));
             p.drawLine(QPointF(9.5, 2.5), QPointF(8.3, 3.7));
             p.drawLine(QPointF(2.5, 9.5), QPointF(3.7, 8.3));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(
                 QPolygonF({QPointF(6, 6), QPointF(14.5, 9.3), QPointF(10.6, 10.6), QPointF(9.3, 14.5)}));
         }},
        {"network.badge.shield.half.filled",
         [](QPainter& p, const QColor& c) {
             p.setPen(stroke(c, 1.1));
             p.drawEllipse(QRectF(1, 1, 10.5, 10.5));
             p.drawLine(QPointF(1, 6.25), QPointF(11.5, 6.25));
             p.drawEllipse(QRectF(4, 1, 4.5, 10.5));
             QPainterPath shield;
             shield.moveTo(12, 7.5);
             shield.lineTo(15.2, 8.6);
             shield.cubicTo(15.2, 12, 14, 14, 12, 15.2);
             shield.cubicTo(10, 14, 8.8, 12, 8.8, 8.6);
             shield.closeSubpath();
             p.setBrush(Qt::white);
             p.drawPath(shield);
             QPainterPath half;
             half.moveTo(12, 7.5);
             half.lineTo(12, 15.2);
             half.cubicTo(10, 14, 8.8, 12, 8.8, 8.6);
             half.closeSubpath();
             p.setBrush(c);
             p.drawPath(half);
         }},
    };
    return table;
}

} // namespace

QPixmap symbol(const QString& name, const QColor& color, int size) {
    const auto it = glyphs().constFind(name);
    if (it == glyphs().cend()) {
        return symbolPixmap(name, color, size);
    }
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setBrush(Qt::NoBrush);
    it.value()(painter, color);
    return pixmap;
}

} // namespace OnboardingStyle

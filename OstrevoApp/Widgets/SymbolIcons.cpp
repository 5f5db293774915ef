#include "Widgets/SymbolIcons.h"

#include "Widgets/DeviceSymbols.h"
#include "Widgets/SymbolStrokes.h"
#include "Widgets/TransferSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

using Painter = SymbolPainter;

// Every glyph is drawn in a 16 by 16 box.
void filterLines(QPainter& p, const QColor& color) {
    p.drawLine(QPointF(4.5, 5.8), QPointF(11.5, 5.8));
    p.drawLine(QPointF(5.8, 8.0), QPointF(10.2, 8.0));
    p.drawLine(QPointF(7.0, 10.2), QPointF(9.0, 10.2));
    Q_UNUSED(color);
}

QHash<QString, Painter> drawnHere() {
    return {
        {"magnifyingglass",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.6));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
             p.drawLine(QPointF(9.6, 9.6), QPointF(13.5, 13.5));
         }},
        {"xmark.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.6));
                 q.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
                 q.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
             });
         }},
        {"chevron.down.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.6));
                 q.drawPolyline(QPolygonF({QPointF(5, 6.8), QPointF(8, 9.8), QPointF(11, 6.8)}));
             });
         }},
        {"arrow.backward.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.6));
                 q.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
                 q.drawPolyline(QPolygonF({QPointF(7.6, 5.2), QPointF(4.8, 8), QPointF(7.6, 10.8)}));
             });
         }},
        {"play.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(Qt::NoPen);
                 q.setBrush(Qt::black);
                 q.drawPolygon(QPolygonF({QPointF(6.3, 4.8), QPointF(11.4, 8), QPointF(6.3, 11.2)}));
             });
         }},
        {"pause.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(Qt::NoPen);
                 q.setBrush(Qt::black);
                 q.drawRoundedRect(QRectF(5.4, 4.8, 1.9, 6.4), 0.6, 0.6);
                 q.drawRoundedRect(QRectF(8.7, 4.8, 1.9, 6.4), 0.6, 0.6);
             });
         }},
        {"trash",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
             p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6.5, 2.2), QPointF(9.5, 2.2), QPointF(10, 4)}));
             QPainterPath body;
             body.moveTo(3.8, 4);
             body.lineTo(4.6, 13.6);
             body.lineTo(11.4, 13.6);
             body.lineTo(12.2, 4);
             p.drawPath(body);
             p.drawLine(QPointF(6.6, 6.5), QPointF(6.8, 11.3));
             p.drawLine(QPointF(9.4, 6.5), QPointF(9.2, 11.3));
         }},
        {"line.3.horizontal.decrease.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             filterLines(p, c);
         }},
        {"line.3.horizontal.decrease.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [&c](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.4));
                 filterLines(q, c);
             });
         }},
        {"wand.and.sparkles",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.6));
             p.drawLine(QPointF(3, 13), QPointF(10, 6));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             auto sparkle = [&p](QPointF at, qreal r) {
                 QPainterPath s;
                 s.moveTo(at.x(), at.y() - r);
                 s.quadTo(at, QPointF(at.x() + r, at.y()));
                 s.quadTo(at, QPointF(at.x(), at.y() + r));
                 s.quadTo(at, QPointF(at.x() - r, at.y()));
                 s.quadTo(at, QPointF(at.x(), at.y() - r));
                 p.drawPath(s);
             };
             sparkle(QPointF(12, 3.5), 2.6);
             sparkle(QPointF(6, 3), 1.7);
             sparkle(QPointF(13, 9.5), 1.7);
         }},
        {"network",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 0.9));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawEllipse(QRectF(5, 1.5, 6, 13));
             p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
             p.drawLine(QPointF(2.8, 4.8), QPointF(13.2, 4.8));
             p.drawLine(QPointF(2.8, 11.2), QPointF(13.2, 11.2));
         }},
        {"arrow.clockwise",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 300 * 16);
             p.drawPolyline(QPolygonF({QPointF(10.2, 1.6), QPointF(10.9, 3.6), QPointF(8.8, 4.4)}));
         }},
        {"link",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.4));
             p.setBrush(Qt::NoBrush);
             p.save();
             p.translate(8, 8);
             p.rotate(-45);
             p.drawRoundedRect(QRectF(-7, -2.4, 7.6, 4.8), 2.4, 2.4);
             p.drawRoundedRect(QRectF(-0.6, -2.4, 7.6, 4.8), 2.4, 2.4);
             p.restore();
         }},
        {"curlybraces.square",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             QPainterPath left;
             left.moveTo(7, 4.5);
             left.quadTo(5.6, 4.5, 5.6, 6);
             left.lineTo(5.6, 7.2);
             left.quadTo(5.6, 8, 4.6, 8);
             left.quadTo(5.6, 8, 5.6, 8.8);
             left.lineTo(5.6, 10);
             left.quadTo(5.6, 11.5, 7, 11.5);
             p.drawPath(left);
             QTransform mirror(-1, 0, 0, 1, 16, 0);
             p.drawPath(mirror.map(left));
         }},
        {"lock.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.5));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(4.8, 2, 6.4, 7), 0, 180 * 16);
             p.drawLine(QPointF(4.8, 5.5), QPointF(4.8, 7.5));
             p.drawLine(QPointF(11.2, 5.5), QPointF(11.2, 7.5));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(3, 7.2, 10, 7.3), 1.6, 1.6);
         }},
        {"chevron.down",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawPolyline(QPolygonF({QPointF(3.5, 5.8), QPointF(8, 10.3), QPointF(12.5, 5.8)}));
         }},
        {"chevron.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawPolyline(QPolygonF({QPointF(5.8, 3.5), QPointF(10.3, 8), QPointF(5.8, 12.5)}));
         }},
        {"chevron.down.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawPolyline(QPolygonF({QPointF(5, 6.8), QPointF(8, 9.8), QPointF(11, 6.8)}));
         }},
        {"film.slash",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(2.5, 2, 11, 12), 1.5, 1.5);
             p.drawLine(QPointF(5, 2), QPointF(5, 14));
             p.drawLine(QPointF(11, 2), QPointF(11, 14));
             p.drawLine(QPointF(1.5, 1.5), QPointF(14.5, 14.5));
         }},
        {"exclamationmark.triangle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(8, 1.8), QPointF(14.8, 14), QPointF(1.2, 14)}));
             p.drawLine(QPointF(8, 6), QPointF(8, 9.8));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QRectF(7.2, 11.2, 1.6, 1.6));
         }},
        {"curlybraces",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.4));
             p.setBrush(Qt::NoBrush);
             QPainterPath left;
             left.moveTo(6, 2);
             left.cubicTo(3.5, 2, 5, 7, 2.5, 8);
             left.cubicTo(5, 9, 3.5, 14, 6, 14);
             p.drawPath(left);
             QPainterPath right;
             right.moveTo(10, 2);
             right.cubicTo(12.5, 2, 11, 7, 13.5, 8);
             right.cubicTo(11, 9, 12.5, 14, 10, 14);
             p.drawPath(right);
         }},
        {"doc.text",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF(
                 {QPointF(3, 1.5), QPointF(10, 1.5), QPointF(13, 4.5), QPointF(13, 14.5), QPointF(3, 14.5)}));
             p.drawLine(QPointF(5.5, 7), QPointF(10.5, 7));
             p.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 9.5));
             p.drawLine(QPointF(5.5, 12), QPointF(9, 12));
         }},
        {"doc.text.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(QPolygonF(
                 {QPointF(2.5, 1), QPointF(10, 1), QPointF(13.5, 4.5), QPointF(13.5, 15), QPointF(2.5, 15)}));
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.2));
                 q.drawLine(QPointF(5.2, 7), QPointF(10.8, 7));
                 q.drawLine(QPointF(5.2, 9.5), QPointF(10.8, 9.5));
                 q.drawLine(QPointF(5.2, 12), QPointF(9, 12));
             });
         }},
        {"doc.binary",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF(
                 {QPointF(3, 1.5), QPointF(10, 1.5), QPointF(13, 4.5), QPointF(13, 14.5), QPointF(3, 14.5)}));
             p.drawLine(QPointF(6, 5.5), QPointF(6, 8.5));
             p.drawEllipse(QRectF(8.3, 5.5, 2.2, 3));
             p.drawEllipse(QRectF(5, 10, 2.2, 3));
             p.drawLine(QPointF(9.4, 10), QPointF(9.4, 13));
         }},
        {"doc.on.doc",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(5.5, 1.5, 8.5, 10), 1.5, 1.5);
             p.drawPolyline(QPolygonF({QPointF(3.5, 4.5), QPointF(2, 4.5), QPointF(2, 14.5),
                                       QPointF(10.5, 14.5), QPointF(10.5, 13)}));
         }},
        {"arrow.up.left.and.arrow.down.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.5));
             p.drawLine(QPointF(2.5, 2.5), QPointF(6.5, 6.5));
             p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(2.5, 2.5), QPointF(6.5, 2.5)}));
             p.drawLine(QPointF(13.5, 13.5), QPointF(9.5, 9.5));
             p.drawPolyline(QPolygonF({QPointF(13.5, 9.5), QPointF(13.5, 13.5), QPointF(9.5, 13.5)}));
         }},
        {"arrow.down.right.and.arrow.up.left",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.5));
             p.drawLine(QPointF(2.5, 2.5), QPointF(6.5, 6.5));
             p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(6.5, 6.5), QPointF(6.5, 2.5)}));
             p.drawLine(QPointF(13.5, 13.5), QPointF(9.5, 9.5));
             p.drawPolyline(QPolygonF({QPointF(13.5, 9.5), QPointF(9.5, 9.5), QPointF(9.5, 13.5)}));
         }},
        {"lock.open.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.5));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(7.5, 1.5, 6.4, 7), 0, 180 * 16);
             p.drawLine(QPointF(13.9, 5), QPointF(13.9, 6.5));
             p.drawLine(QPointF(7.5, 5), QPointF(7.5, 7.3));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(2, 7.3, 9.5, 7), 1.6, 1.6);
         }},
        {"lock.open",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(7.5, 1.5, 6.4, 7), 0, 180 * 16);
             p.drawLine(QPointF(13.9, 5), QPointF(13.9, 6.5));
             p.drawLine(QPointF(7.5, 5), QPointF(7.5, 7.3));
             p.drawRoundedRect(QRectF(2, 7.3, 9.5, 7), 1.6, 1.6);
         }},
        {"arrow.triangle.swap",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawLine(QPointF(2.5, 5), QPointF(12.5, 5));
             p.drawPolyline(QPolygonF({QPointF(10, 2.5), QPointF(12.8, 5), QPointF(10, 7.5)}));
             p.drawLine(QPointF(13.5, 11), QPointF(3.5, 11));
             p.drawPolyline(QPolygonF({QPointF(6, 8.5), QPointF(3.2, 11), QPointF(6, 13.5)}));
         }},
        {"slash.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(10.5, 4.5), QPointF(5.5, 11.5));
         }},
        {"arrow.triangle.2.circlepath",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 20 * 16, 150 * 16);
             p.drawArc(QRectF(2.5, 2.5, 11, 11), 200 * 16, 150 * 16);
             p.drawPolyline(QPolygonF({QPointF(11.5, 3.2), QPointF(13.3, 6.2), QPointF(10.2, 6.4)}));
             p.drawPolyline(QPolygonF({QPointF(4.5, 12.8), QPointF(2.7, 9.8), QPointF(5.8, 9.6)}));
         }},
        {"smallcircle.filled.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.2));
                 q.setBrush(Qt::NoBrush);
                 q.drawEllipse(QRectF(4.2, 4.2, 7.6, 7.6));
             });
         }},
        {"arrow.up.arrow.down.square",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             p.drawLine(QPointF(5.8, 4.5), QPointF(5.8, 11.5));
             p.drawPolyline(QPolygonF({QPointF(4, 6.3), QPointF(5.8, 4.5), QPointF(7.6, 6.3)}));
             p.drawLine(QPointF(10.2, 4.5), QPointF(10.2, 11.5));
             p.drawPolyline(QPolygonF({QPointF(8.4, 9.7), QPointF(10.2, 11.5), QPointF(12, 9.7)}));
         }},
        {"pin.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(
                 QPolygonF({QPointF(5, 1.5), QPointF(11, 1.5), QPointF(10, 3), QPointF(10.2, 7),
                            QPointF(12.5, 9.5), QPointF(3.5, 9.5), QPointF(5.8, 7), QPointF(6, 3)}));
             p.setPen(strokePen(c, 1.4));
             p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
         }},
        {"pin.slash",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(
                 QPolygonF({QPointF(5, 1.5), QPointF(11, 1.5), QPointF(10, 3), QPointF(10.2, 7),
                            QPointF(12.5, 9.5), QPointF(3.5, 9.5), QPointF(5.8, 7), QPointF(6, 3)}));
             p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
             p.drawLine(QPointF(2, 2), QPointF(14, 14));
         }},
        {"list.bullet",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             for (qreal y : {3.5, 8.0, 12.5}) {
                 p.drawEllipse(QPointF(3, y), 1.3, 1.3);
             }
             p.setPen(strokePen(c, 1.4));
             for (qreal y : {3.5, 8.0, 12.5}) {
                 p.drawLine(QPointF(6, y), QPointF(14, y));
             }
         }},
        {"paperplane.fill",
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(
                 QPolygonF({QPointF(1.5, 7.2), QPointF(14.5, 1.5), QPointF(9.5, 14.5), QPointF(7.4, 8.6)}));
         }},
        {"shippingbox",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14, 4.5), QPointF(14, 11.5), QPointF(8, 14.5),
                                      QPointF(2, 11.5), QPointF(2, 4.5)}));
             p.drawPolyline(QPolygonF({QPointF(2, 4.5), QPointF(8, 7.5), QPointF(14, 4.5)}));
             p.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
         }},
        {"stop.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawRoundedRect(QRectF(5.5, 5.5, 5, 5), 1, 1);
         }},
        {"chevron.left.forwardslash.chevron.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.4));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(5, 4.5), QPointF(1.5, 8), QPointF(5, 11.5)}));
             p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(14.5, 8), QPointF(11, 11.5)}));
             p.drawLine(QPointF(9.3, 3), QPointF(6.7, 13));
         }},
        {"clock.arrow.circlepath",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(2, 2, 12, 12), 200 * 16, -290 * 16);
             p.drawPolyline(QPolygonF({QPointF(1.2, 5.8), QPointF(2.6, 8.4), QPointF(4.8, 6.6)}));
             p.drawPolyline(QPolygonF({QPointF(8, 4.8), QPointF(8, 8), QPointF(10.4, 9.6)}));
         }},
        {"antenna.radiowaves.left.and.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawArc(QRectF(4.5, 2.5, 7, 7), 135 * 16, 90 * 16);
             p.drawArc(QRectF(4.5, 2.5, 7, 7), -45 * 16, 90 * 16);
             p.drawArc(QRectF(1.5, 0, 13, 12), 140 * 16, 80 * 16);
             p.drawArc(QRectF(1.5, 0, 13, 12), -40 * 16, 80 * 16);
             p.drawLine(QPointF(8, 6), QPointF(8, 15));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(8, 6), 1.4, 1.4);
         }},
        {"sidebar.left",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
         }},
        {"sidebar.right",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(10, 2.5), QPointF(10, 13.5));
         }},
        {"waveform.path",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(1, 8), QPointF(3.5, 8), QPointF(5, 3), QPointF(7, 13),
                                       QPointF(9, 2), QPointF(11, 12), QPointF(12.5, 8), QPointF(15, 8)}));
         }},
        {"checkmark.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.6));
                 q.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7.1, 10.4), QPointF(11.2, 5.6)}));
             });
         }},
        {"folder",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                                      QPointF(14.5, 13), QPointF(1.5, 13)}));
         }},
        {"folder.badge.plus",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(1.5, 13), QPointF(1.5, 3.5), QPointF(6, 3.5),
                                       QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 8)}));
             p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15));
             p.drawLine(QPointF(9.75, 12.25), QPointF(15.25, 12.25));
         }},
        {"smallcircle.filled.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QRectF(5.2, 5.2, 5.6, 5.6));
         }},
        {"xmark",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.8));
             p.drawLine(QPointF(4, 4), QPointF(12, 12));
             p.drawLine(QPointF(12, 4), QPointF(4, 12));
         }},
        {"plus.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(8, 5), QPointF(8, 11));
             p.drawLine(QPointF(5, 8), QPointF(11, 8));
         }},
        {"globe",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawEllipse(QRectF(5, 1.5, 6, 13));
             p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
         }},
        {"info.circle",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
             p.setPen(strokePen(c, 1.8));
             p.drawPoint(QPointF(8, 4.8));
         }},
        {"checkmark.seal",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             QPolygonF seal;
             for (int i = 0; i < 24; ++i) {
                 const double r = i % 2 == 0 ? 6.8 : 5.6;
                 const double a = i * 3.14159265 / 12;
                 seal << QPointF(8 + r * std::cos(a), 8 + r * std::sin(a));
             }
             p.drawPolygon(seal);
             p.drawPolyline(QPolygonF({QPointF(5.3, 8.2), QPointF(7.2, 10), QPointF(10.8, 6)}));
         }},
        {"terminal",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawPolyline(QPolygonF({QPointF(4.5, 6), QPointF(6.5, 8), QPointF(4.5, 10)}));
             p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
         }},
        {"arrow.up.right.square",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
             p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
             p.drawPolyline(QPolygonF({QPointF(6.5, 5.5), QPointF(10.5, 5.5), QPointF(10.5, 9.5)}));
         }},
        {"arrow.down.doc",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(3, 1.5), QPointF(3, 14.5),
                                       QPointF(13, 14.5), QPointF(13, 5), QPointF(9.5, 1.5)}));
             p.drawLine(QPointF(8, 5.5), QPointF(8, 11.5));
             p.drawPolyline(QPolygonF({QPointF(5.8, 9.3), QPointF(8, 11.5), QPointF(10.2, 9.3)}));
         }},
        {"square.and.arrow.up",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawPolyline(QPolygonF({QPointF(5.5, 6.5), QPointF(3, 6.5), QPointF(3, 14.5),
                                       QPointF(13, 14.5), QPointF(13, 6.5), QPointF(10.5, 6.5)}));
             p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
             p.drawPolyline(QPolygonF({QPointF(5.8, 3.7), QPointF(8, 1.5), QPointF(10.2, 3.7)}));
         }},
        {"slider.horizontal.3",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             for (double y : {4.0, 8.0, 12.0})
                 p.drawLine(QPointF(2, y), QPointF(14, y));
             p.setBrush(c);
             p.drawEllipse(QPointF(10, 4), 1.6, 1.6);
             p.drawEllipse(QPointF(5, 8), 1.6, 1.6);
             p.drawEllipse(QPointF(11, 12), 1.6, 1.6);
         }},
        {"square.stack.3d.up",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14, 5), QPointF(8, 8), QPointF(2, 5)}));
             p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(8, 11), QPointF(14, 8)}));
             p.drawPolyline(QPolygonF({QPointF(2, 11), QPointF(8, 14), QPointF(14, 11)}));
         }},
        {"tray",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.2));
             p.setBrush(Qt::NoBrush);
             p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(12, 3), QPointF(14.5, 9), QPointF(14.5, 13.5),
                                      QPointF(1.5, 13.5), QPointF(1.5, 9)}));
             p.drawPolyline(QPolygonF({QPointF(1.5, 9), QPointF(5.5, 9), QPointF(6.5, 11), QPointF(9.5, 11),
                                       QPointF(10.5, 9), QPointF(14.5, 9)}));
         }},
        {"plus",
         [](QPainter& p, const QColor& c) {
             p.setPen(strokePen(c, 1.6));
             p.drawLine(QPointF(8, 3), QPointF(8, 13));
             p.drawLine(QPointF(3, 8), QPointF(13, 8));
         }},
        {"exclamationmark.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.8));
                 q.drawLine(QPointF(8, 4.4), QPointF(8, 8.8));
                 q.drawPoint(QPointF(8, 11.4));
             });
         }},
        {"hourglass.circle.fill",
         [](QPainter& p, const QColor& c) {
             filledCircle(p, c);
             knockout(p, [](QPainter& q) {
                 q.setPen(strokePen(Qt::black, 1.3));
                 q.setBrush(Qt::NoBrush);
                 q.drawLine(QPointF(5.2, 4.2), QPointF(10.8, 4.2));
                 q.drawLine(QPointF(5.2, 11.8), QPointF(10.8, 11.8));
                 q.drawPolyline(QPolygonF({QPointF(5.8, 4.2), QPointF(10.2, 11.8)}));
                 q.drawPolyline(QPolygonF({QPointF(10.2, 4.2), QPointF(5.8, 11.8)}));
             });
         }},
    };
}

const QHash<QString, Painter>& painters() {
    static const QHash<QString, Painter> table = [] {
        auto all = drawnHere();
        addTransferSymbols(all);
        addDeviceSymbols(all);
        return all;
    }();
    return table;
}

} // namespace

bool hasSymbol(const QString& name) {
    return painters().contains(name);
}

QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    const auto it = painters().constFind(name);
    if (it == painters().cend() || size <= 0) {
        return {};
    }
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    it.value()(painter, color);
    return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& color, int size) {
    if (!hasSymbol(name)) {
        return {};
    }
    QIcon icon;
    icon.addPixmap(symbolPixmap(name, color, size, 1.0));
    icon.addPixmap(symbolPixmap(name, color, size, 2.0));
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.35);
    icon.addPixmap(symbolPixmap(name, disabled, size, 1.0), QIcon::Disabled);
    icon.addPixmap(symbolPixmap(name, disabled, size, 2.0), QIcon::Disabled);
    return icon;
}

#include "Widgets/DocumentSymbols.h"

#include "Widgets/SymbolStrokes.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <utility>

namespace {

void drawCurlybracesSquare(QPainter& p, const QColor& c) {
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
}

void drawCurlybraces(QPainter& p, const QColor& c) {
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
}

void drawDocText(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF(
        {QPointF(3, 1.5), QPointF(10, 1.5), QPointF(13, 4.5), QPointF(13, 14.5), QPointF(3, 14.5)}));
    p.drawLine(QPointF(5.5, 7), QPointF(10.5, 7));
    p.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 9.5));
    p.drawLine(QPointF(5.5, 12), QPointF(9, 12));
}

void drawDocTextFill(QPainter& p, const QColor& c) {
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
}

void drawDocBinary(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF(
        {QPointF(3, 1.5), QPointF(10, 1.5), QPointF(13, 4.5), QPointF(13, 14.5), QPointF(3, 14.5)}));
    p.drawLine(QPointF(6, 5.5), QPointF(6, 8.5));
    p.drawEllipse(QRectF(8.3, 5.5, 2.2, 3));
    p.drawEllipse(QRectF(5, 10, 2.2, 3));
    p.drawLine(QPointF(9.4, 10), QPointF(9.4, 13));
}

void drawDocOnDoc(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5.5, 1.5, 8.5, 10), 1.5, 1.5);
    p.drawPolyline(QPolygonF({QPointF(3.5, 4.5), QPointF(2, 4.5), QPointF(2, 14.5),
                              QPointF(10.5, 14.5), QPointF(10.5, 13)}));
}

void drawShippingbox(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14, 4.5), QPointF(14, 11.5), QPointF(8, 14.5),
                             QPointF(2, 11.5), QPointF(2, 4.5)}));
    p.drawPolyline(QPolygonF({QPointF(2, 4.5), QPointF(8, 7.5), QPointF(14, 4.5)}));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
}

void drawPaperplaneFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(
        QPolygonF({QPointF(1.5, 7.2), QPointF(14.5, 1.5), QPointF(9.5, 14.5), QPointF(7.4, 8.6)}));
}

void drawChevronLeftForwardslashChevronRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(5, 4.5), QPointF(1.5, 8), QPointF(5, 11.5)}));
    p.drawPolyline(QPolygonF({QPointF(11, 4.5), QPointF(14.5, 8), QPointF(11, 11.5)}));
    p.drawLine(QPointF(9.3, 3), QPointF(6.7, 13));
}

void drawFolder(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                             QPointF(14.5, 13), QPointF(1.5, 13)}));
}

void drawFolderBadgePlus(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(1.5, 13), QPointF(1.5, 3.5), QPointF(6, 3.5),
                              QPointF(7.5, 5), QPointF(14.5, 5), QPointF(14.5, 8)}));
    p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15));
    p.drawLine(QPointF(9.75, 12.25), QPointF(15.25, 12.25));
}

void drawTerminal(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(4.5, 6), QPointF(6.5, 8), QPointF(4.5, 10)}));
    p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
}

void drawArrowDownDoc(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(3, 1.5), QPointF(3, 14.5),
                              QPointF(13, 14.5), QPointF(13, 5), QPointF(9.5, 1.5)}));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 11.5));
    p.drawPolyline(QPolygonF({QPointF(5.8, 9.3), QPointF(8, 11.5), QPointF(10.2, 9.3)}));
}

void drawSquareAndArrowUp(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(5.5, 6.5), QPointF(3, 6.5), QPointF(3, 14.5),
                              QPointF(13, 14.5), QPointF(13, 6.5), QPointF(10.5, 6.5)}));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 10));
    p.drawPolyline(QPolygonF({QPointF(5.8, 3.7), QPointF(8, 1.5), QPointF(10.2, 3.7)}));
}

void drawSquareStack3dUp(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14, 5), QPointF(8, 8), QPointF(2, 5)}));
    p.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(8, 11), QPointF(14, 8)}));
    p.drawPolyline(QPolygonF({QPointF(2, 11), QPointF(8, 14), QPointF(14, 11)}));
}

void drawTray(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(12, 3), QPointF(14.5, 9), QPointF(14.5, 13.5),
                             QPointF(1.5, 13.5), QPointF(1.5, 9)}));
    p.drawPolyline(QPolygonF({QPointF(1.5, 9), QPointF(5.5, 9), QPointF(6.5, 11), QPointF(9.5, 11),
                              QPointF(10.5, 9), QPointF(14.5, 9)}));
}

} // namespace

void addDocumentSymbols(QHash<QString, SymbolPainter>& table) {
    using Draw = void (*)(QPainter&, const QColor&);
    static const std::pair<const char*, Draw> glyphs[] = {
        {"curlybraces.square", drawCurlybracesSquare},
        {"curlybraces", drawCurlybraces},
        {"doc.text", drawDocText},
        {"doc.text.fill", drawDocTextFill},
        {"doc.binary", drawDocBinary},
        {"doc.on.doc", drawDocOnDoc},
        {"shippingbox", drawShippingbox},
        {"paperplane.fill", drawPaperplaneFill},
        {"chevron.left.forwardslash.chevron.right", drawChevronLeftForwardslashChevronRight},
        {"folder", drawFolder},
        {"folder.badge.plus", drawFolderBadgePlus},
        {"terminal", drawTerminal},
        {"arrow.down.doc", drawArrowDownDoc},
        {"square.and.arrow.up", drawSquareAndArrowUp},
        {"square.stack.3d.up", drawSquareStack3dUp},
        {"tray", drawTray},
    };
    for (const auto& [name, draw] : glyphs) {
        table.insert(QString::fromUtf8(name), draw);
    }
}

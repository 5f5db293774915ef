#include "Widgets/TransferSymbols.h"

#include "Widgets/SymbolStrokes.h"

#include <QPen>
#include <QPolygonF>

namespace {

// A downward arrow from top to tip, with a bar under it from left to right at bar.
void arrowDownToLine(QPainter& p, const QColor& c, qreal top, qreal tip, qreal head, qreal left, qreal right,
                     qreal bar) {
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(8, top), QPointF(8, tip));
    p.drawPolyline(
        QPolygonF({QPointF(8 - head, tip - head), QPointF(8, tip), QPointF(8 + head, tip - head)}));
    p.drawLine(QPointF(left, bar), QPointF(right, bar));
}

} // namespace

void addTransferSymbols(QHash<QString, SymbolPainter>& table) {
    table.insert(QStringLiteral("checkmark"), [](QPainter& p, const QColor& c) {
        p.setPen(strokePen(c, 1.7));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3.2, 8.6), QPointF(6.4, 11.8), QPointF(12.8, 4.4)}));
    });
    table.insert(QStringLiteral("arrow.down.to.line"),
                 [](QPainter& p, const QColor& c) { arrowDownToLine(p, c, 1.8, 11, 3.6, 2.5, 13.5, 14.2); });
    table.insert(QStringLiteral("arrow.down.to.line.compact"),
                 [](QPainter& p, const QColor& c) { arrowDownToLine(p, c, 3.5, 10, 2.8, 4.5, 11.5, 13); });
    table.insert(QStringLiteral("arrow.left.and.right.square"), [](QPainter& p, const QColor& c) {
        p.setPen(strokePen(c, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        p.drawPolyline(QPolygonF({QPointF(6.4, 6.1), QPointF(4.5, 8), QPointF(6.4, 9.9)}));
        p.drawPolyline(QPolygonF({QPointF(9.6, 6.1), QPointF(11.5, 8), QPointF(9.6, 9.9)}));
    });
}

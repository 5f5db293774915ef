#include "Widgets/DeviceSymbols.h"

#include "Widgets/SymbolStrokes.h"

#include <QPainterPath>
#include <QPolygonF>

#include <utility>

namespace {

void drawLaptopcomputer(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3.5, 10, 7), 1, 1);
    p.drawLine(QPointF(1, 12.5), QPointF(15, 12.5));
}

void drawLockSquareStack(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 10, 10), 2, 2);
    p.drawLine(QPointF(4.5, 2.8), QPointF(12.5, 2.8));
    p.drawLine(QPointF(14.2, 4.8), QPointF(14.2, 12.5));
    p.drawArc(QRectF(5.6, 6, 3.8, 4.2), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(4.8, 8.3, 5.4, 4.3), 0.8, 0.8);
}

void drawIphone(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 1.2, 7, 13.6), 1.8, 1.8);
    p.drawLine(QPointF(7, 2.9), QPointF(9, 2.9));
}

void drawAndroid(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath head;
    head.moveTo(3, 9);
    head.arcTo(QRectF(3, 4, 10, 10), 180, -180);
    head.closeSubpath();
    p.drawPath(head);
    p.drawLine(QPointF(4.6, 4.6), QPointF(3.4, 2.8));
    p.drawLine(QPointF(11.4, 4.6), QPointF(12.6, 2.8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(5.5, 6.4, 1.3, 1.3));
    p.drawEllipse(QRectF(9.2, 6.4, 1.3, 1.3));
}

void drawBook(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath left;
    left.moveTo(8, 4);
    left.cubicTo(6, 2.6, 3.5, 2.6, 1.5, 3.2);
    left.lineTo(1.5, 13.2);
    left.cubicTo(3.5, 12.6, 6, 12.6, 8, 14);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(8, 4);
    right.cubicTo(10, 2.6, 12.5, 2.6, 14.5, 3.2);
    right.lineTo(14.5, 13.2);
    right.cubicTo(12.5, 12.6, 10, 12.6, 8, 14);
    p.drawPath(right);
    p.drawLine(QPointF(8, 4), QPointF(8, 14));
}

void drawHourglass(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(3.5, 1.8), QPointF(12.5, 1.8));
    p.drawLine(QPointF(3.5, 14.2), QPointF(12.5, 14.2));
    p.drawPolyline(QPolygonF(
        {QPointF(4.5, 1.8), QPointF(4.5, 4), QPointF(8, 8), QPointF(4.5, 12), QPointF(4.5, 14.2)}));
    p.drawPolyline(QPolygonF({QPointF(11.5, 1.8), QPointF(11.5, 4), QPointF(8, 8), QPointF(11.5, 12),
                              QPointF(11.5, 14.2)}));
}

void drawExclamationmarkTriangleFill(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(8, 1.8), QPointF(14.8, 14), QPointF(1.2, 14)}));
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.drawLine(QPointF(8, 6), QPointF(8, 9.6));
        q.drawPoint(QPointF(8, 11.9));
    });
}

void drawCheckmarkShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shield;
    shield.moveTo(8, 1.3);
    shield.lineTo(13.5, 3.3);
    shield.cubicTo(13.5, 9, 11.5, 12.5, 8, 14.7);
    shield.cubicTo(4.5, 12.5, 2.5, 9, 2.5, 3.3);
    shield.closeSubpath();
    p.drawPath(shield);
    p.drawPolyline(QPolygonF({QPointF(5.4, 8), QPointF(7.3, 10), QPointF(10.8, 5.8)}));
}

void drawLockShield(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    QPainterPath shield;
    shield.moveTo(8, 1.3);
    shield.lineTo(13.5, 3.3);
    shield.cubicTo(13.5, 9, 11.5, 12.5, 8, 14.7);
    shield.cubicTo(4.5, 12.5, 2.5, 9, 2.5, 3.3);
    shield.closeSubpath();
    p.drawPath(shield);
    p.setPen(strokePen(c, 1.0));
    p.drawArc(QRectF(6.4, 4.8, 3.2, 3.6), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5.6, 6.8, 4.8, 3.8), 0.7, 0.7);
}

void drawCheckmarkSealFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF seal;
    for (int i = 0; i < 24; ++i) {
        const qreal radius = (i % 2 == 0) ? 7.2 : 6.0;
        const qreal angle = i * 3.14159265358979 / 12.0;
        seal << QPointF(8 + radius * std::cos(angle), 8 + radius * std::sin(angle));
    }
    p.drawPolygon(seal);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.setBrush(Qt::NoBrush);
        q.drawPolyline(QPolygonF({QPointF(5.2, 8.2), QPointF(7.2, 10.2), QPointF(10.9, 5.9)}));
    });
}

void drawDocBadgePlus(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(9, 14.5), QPointF(2.5, 14.5), QPointF(2.5, 1.5),
                              QPointF(8.5, 1.5), QPointF(11.5, 4.5), QPointF(11.5, 8)}));
    p.drawLine(QPointF(12.5, 9.5), QPointF(12.5, 15));
    p.drawLine(QPointF(9.75, 12.25), QPointF(15.25, 12.25));
}

void drawDocTextMagnifyingglass(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(8, 14.5), QPointF(2.5, 14.5), QPointF(2.5, 1.5),
                              QPointF(8.5, 1.5), QPointF(11.5, 4.5), QPointF(11.5, 6.5)}));
    p.drawLine(QPointF(4.8, 5.5), QPointF(8.5, 5.5));
    p.drawLine(QPointF(4.8, 8), QPointF(7.5, 8));
    p.drawEllipse(QRectF(8, 8, 4.6, 4.6));
    p.drawLine(QPointF(12, 12), QPointF(14.8, 14.8));
}

} // namespace

void addDeviceSymbols(QHash<QString, SymbolPainter>& table) {
    using Draw = void (*)(QPainter&, const QColor&);
    static const std::pair<const char*, Draw> glyphs[] = {
        {"laptopcomputer", drawLaptopcomputer},
        {"lock.square.stack", drawLockSquareStack},
        {"iphone", drawIphone},
        {"android", drawAndroid},
        {"book", drawBook},
        {"hourglass", drawHourglass},
        {"exclamationmark.triangle.fill", drawExclamationmarkTriangleFill},
        {"checkmark.shield", drawCheckmarkShield},
        {"lock.shield", drawLockShield},
        {"checkmark.seal.fill", drawCheckmarkSealFill},
        {"doc.badge.plus", drawDocBadgePlus},
        {"doc.text.magnifyingglass", drawDocTextMagnifyingglass},
    };
    for (const auto& [name, draw] : glyphs) {
        table.insert(QString::fromUtf8(name), draw);
    }
}

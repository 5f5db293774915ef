#include "Widgets/BadgeSymbols.h"

#include "Widgets/SymbolStrokes.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <utility>

namespace {

// The three shortening lines inside the filter badges.
void badgeFilterLines(QPainter& p, const QColor& color) {
    p.drawLine(QPointF(4.5, 5.8), QPointF(11.5, 5.8));
    p.drawLine(QPointF(5.8, 8.0), QPointF(10.2, 8.0));
    p.drawLine(QPointF(7.0, 10.2), QPointF(9.0, 10.2));
    Q_UNUSED(color);
}

void drawXmarkCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        q.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    });
}

void drawChevronDownCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.drawPolyline(QPolygonF({QPointF(5, 6.8), QPointF(8, 9.8), QPointF(11, 6.8)}));
    });
}

void drawArrowBackwardCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
        q.drawPolyline(QPolygonF({QPointF(7.6, 5.2), QPointF(4.8, 8), QPointF(7.6, 10.8)}));
    });
}

void drawPlayCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        q.drawPolygon(QPolygonF({QPointF(6.3, 4.8), QPointF(11.4, 8), QPointF(6.3, 11.2)}));
    });
}

void drawPauseCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(Qt::black);
        q.drawRoundedRect(QRectF(5.4, 4.8, 1.9, 6.4), 0.6, 0.6);
        q.drawRoundedRect(QRectF(8.7, 4.8, 1.9, 6.4), 0.6, 0.6);
    });
}

void drawLine3HorizontalDecreaseCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    badgeFilterLines(p, c);
}

void drawLine3HorizontalDecreaseCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [&c](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.4));
        badgeFilterLines(q, c);
    });
}

void drawChevronDownCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawPolyline(QPolygonF({QPointF(5, 6.8), QPointF(8, 9.8), QPointF(11, 6.8)}));
}

void drawLockFill(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.8, 2, 6.4, 7), 0, 180 * 16);
    p.drawLine(QPointF(4.8, 5.5), QPointF(4.8, 7.5));
    p.drawLine(QPointF(11.2, 5.5), QPointF(11.2, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(3, 7.2, 10, 7.3), 1.6, 1.6);
}

void drawFilmSlash(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2, 11, 12), 1.5, 1.5);
    p.drawLine(QPointF(5, 2), QPointF(5, 14));
    p.drawLine(QPointF(11, 2), QPointF(11, 14));
    p.drawLine(QPointF(1.5, 1.5), QPointF(14.5, 14.5));
}

void drawExclamationmarkTriangle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(8, 1.8), QPointF(14.8, 14), QPointF(1.2, 14)}));
    p.drawLine(QPointF(8, 6), QPointF(8, 9.8));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(7.2, 11.2, 1.6, 1.6));
}

void drawLockOpenFill(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7.5, 1.5, 6.4, 7), 0, 180 * 16);
    p.drawLine(QPointF(13.9, 5), QPointF(13.9, 6.5));
    p.drawLine(QPointF(7.5, 5), QPointF(7.5, 7.3));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(2, 7.3, 9.5, 7), 1.6, 1.6);
}

void drawLockOpen(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7.5, 1.5, 6.4, 7), 0, 180 * 16);
    p.drawLine(QPointF(13.9, 5), QPointF(13.9, 6.5));
    p.drawLine(QPointF(7.5, 5), QPointF(7.5, 7.3));
    p.drawRoundedRect(QRectF(2, 7.3, 9.5, 7), 1.6, 1.6);
}

void drawSlashCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(10.5, 4.5), QPointF(5.5, 11.5));
}

void drawSmallcircleFilledCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.2));
        q.setBrush(Qt::NoBrush);
        q.drawEllipse(QRectF(4.2, 4.2, 7.6, 7.6));
    });
}

void drawPinFill(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(
        QPolygonF({QPointF(5, 1.5), QPointF(11, 1.5), QPointF(10, 3), QPointF(10.2, 7),
                   QPointF(12.5, 9.5), QPointF(3.5, 9.5), QPointF(5.8, 7), QPointF(6, 3)}));
    p.setPen(strokePen(c, 1.4));
    p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
}

void drawPinSlash(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(
        QPolygonF({QPointF(5, 1.5), QPointF(11, 1.5), QPointF(10, 3), QPointF(10.2, 7),
                   QPointF(12.5, 9.5), QPointF(3.5, 9.5), QPointF(5.8, 7), QPointF(6, 3)}));
    p.drawLine(QPointF(8, 9.5), QPointF(8, 14.5));
    p.drawLine(QPointF(2, 2), QPointF(14, 14));
}

void drawStopCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5.5, 5.5, 5, 5), 1, 1);
}

void drawCheckmarkCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.6));
        q.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7.1, 10.4), QPointF(11.2, 5.6)}));
    });
}

void drawSmallcircleFilledCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(5.2, 5.2, 5.6, 5.6));
}

void drawPlusCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(8, 5), QPointF(8, 11));
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
}

void drawInfoCircle(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
    p.setPen(strokePen(c, 1.8));
    p.drawPoint(QPointF(8, 4.8));
}

void drawCheckmarkSeal(QPainter& p, const QColor& c) {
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
}

void drawExclamationmarkCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.8));
        q.drawLine(QPointF(8, 4.4), QPointF(8, 8.8));
        q.drawPoint(QPointF(8, 11.4));
    });
}

void drawHourglassCircleFill(QPainter& p, const QColor& c) {
    filledCircle(p, c);
    knockout(p, [](QPainter& q) {
        q.setPen(strokePen(Qt::black, 1.3));
        q.setBrush(Qt::NoBrush);
        q.drawLine(QPointF(5.2, 4.2), QPointF(10.8, 4.2));
        q.drawLine(QPointF(5.2, 11.8), QPointF(10.8, 11.8));
        q.drawPolyline(QPolygonF({QPointF(5.8, 4.2), QPointF(10.2, 11.8)}));
        q.drawPolyline(QPolygonF({QPointF(10.2, 4.2), QPointF(5.8, 11.8)}));
    });
}

} // namespace

void addBadgeSymbols(QHash<QString, SymbolPainter>& table) {
    using Draw = void (*)(QPainter&, const QColor&);
    static const std::pair<const char*, Draw> glyphs[] = {
        {"xmark.circle.fill", drawXmarkCircleFill},
        {"chevron.down.circle.fill", drawChevronDownCircleFill},
        {"arrow.backward.circle.fill", drawArrowBackwardCircleFill},
        {"play.circle.fill", drawPlayCircleFill},
        {"pause.circle.fill", drawPauseCircleFill},
        {"line.3.horizontal.decrease.circle", drawLine3HorizontalDecreaseCircle},
        {"line.3.horizontal.decrease.circle.fill", drawLine3HorizontalDecreaseCircleFill},
        {"chevron.down.circle", drawChevronDownCircle},
        {"lock.fill", drawLockFill},
        {"film.slash", drawFilmSlash},
        {"exclamationmark.triangle", drawExclamationmarkTriangle},
        {"lock.open.fill", drawLockOpenFill},
        {"lock.open", drawLockOpen},
        {"slash.circle", drawSlashCircle},
        {"smallcircle.filled.circle.fill", drawSmallcircleFilledCircleFill},
        {"pin.fill", drawPinFill},
        {"pin.slash", drawPinSlash},
        {"stop.circle", drawStopCircle},
        {"checkmark.circle.fill", drawCheckmarkCircleFill},
        {"smallcircle.filled.circle", drawSmallcircleFilledCircle},
        {"plus.circle", drawPlusCircle},
        {"info.circle", drawInfoCircle},
        {"checkmark.seal", drawCheckmarkSeal},
        {"exclamationmark.circle.fill", drawExclamationmarkCircleFill},
        {"hourglass.circle.fill", drawHourglassCircleFill},
    };
    for (const auto& [name, draw] : glyphs) {
        table.insert(QString::fromUtf8(name), draw);
    }
}

#include "Widgets/SymbolIcons.h"

#include "Widgets/BadgeSymbols.h"
#include "Widgets/DeviceSymbols.h"
#include "Widgets/DocumentSymbols.h"
#include "Widgets/SymbolStrokes.h"
#include "Widgets/TransferSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <utility>

namespace {

using Painter = SymbolPainter;

// Every glyph is drawn in a 16 by 16 box.
void drawMagnifyingglass(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    p.drawLine(QPointF(9.6, 9.6), QPointF(13.5, 13.5));
}

void drawTrash(QPainter& p, const QColor& c) {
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
}

void drawWandAndSparkles(QPainter& p, const QColor& c) {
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
}

void drawNetwork(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(2.8, 4.8), QPointF(13.2, 4.8));
    p.drawLine(QPointF(2.8, 11.2), QPointF(13.2, 11.2));
}

void drawArrowClockwise(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 300 * 16);
    p.drawPolyline(QPolygonF({QPointF(10.2, 1.6), QPointF(10.9, 3.6), QPointF(8.8, 4.4)}));
}

void drawLink(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.save();
    p.translate(8, 8);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-7, -2.4, 7.6, 4.8), 2.4, 2.4);
    p.drawRoundedRect(QRectF(-0.6, -2.4, 7.6, 4.8), 2.4, 2.4);
    p.restore();
}

void drawChevronDown(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.drawPolyline(QPolygonF({QPointF(3.5, 5.8), QPointF(8, 10.3), QPointF(12.5, 5.8)}));
}

void drawChevronRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.drawPolyline(QPolygonF({QPointF(5.8, 3.5), QPointF(10.3, 8), QPointF(5.8, 12.5)}));
}

void drawArrowUpLeftAndArrowDownRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.5));
    p.drawLine(QPointF(2.5, 2.5), QPointF(6.5, 6.5));
    p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(2.5, 2.5), QPointF(6.5, 2.5)}));
    p.drawLine(QPointF(13.5, 13.5), QPointF(9.5, 9.5));
    p.drawPolyline(QPolygonF({QPointF(13.5, 9.5), QPointF(13.5, 13.5), QPointF(9.5, 13.5)}));
}

void drawArrowDownRightAndArrowUpLeft(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.5));
    p.drawLine(QPointF(2.5, 2.5), QPointF(6.5, 6.5));
    p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(6.5, 6.5), QPointF(6.5, 2.5)}));
    p.drawLine(QPointF(13.5, 13.5), QPointF(9.5, 9.5));
    p.drawPolyline(QPolygonF({QPointF(13.5, 9.5), QPointF(9.5, 9.5), QPointF(9.5, 13.5)}));
}

void drawArrowTriangleSwap(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(2.5, 5), QPointF(12.5, 5));
    p.drawPolyline(QPolygonF({QPointF(10, 2.5), QPointF(12.8, 5), QPointF(10, 7.5)}));
    p.drawLine(QPointF(13.5, 11), QPointF(3.5, 11));
    p.drawPolyline(QPolygonF({QPointF(6, 8.5), QPointF(3.2, 11), QPointF(6, 13.5)}));
}

void drawArrowTriangle2Circlepath(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 20 * 16, 150 * 16);
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 200 * 16, 150 * 16);
    p.drawPolyline(QPolygonF({QPointF(11.5, 3.2), QPointF(13.3, 6.2), QPointF(10.2, 6.4)}));
    p.drawPolyline(QPolygonF({QPointF(4.5, 12.8), QPointF(2.7, 9.8), QPointF(5.8, 9.6)}));
}

void drawArrowUpArrowDownSquare(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.drawLine(QPointF(5.8, 4.5), QPointF(5.8, 11.5));
    p.drawPolyline(QPolygonF({QPointF(4, 6.3), QPointF(5.8, 4.5), QPointF(7.6, 6.3)}));
    p.drawLine(QPointF(10.2, 4.5), QPointF(10.2, 11.5));
    p.drawPolyline(QPolygonF({QPointF(8.4, 9.7), QPointF(10.2, 11.5), QPointF(12, 9.7)}));
}

void drawListBullet(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (qreal y : {3.5, 8.0, 12.5}) {
        p.drawEllipse(QPointF(3, y), 1.3, 1.3);
    }
    p.setPen(strokePen(c, 1.4));
    for (qreal y : {3.5, 8.0, 12.5}) {
        p.drawLine(QPointF(6, y), QPointF(14, y));
    }
}

void drawClockArrowCirclepath(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2, 2, 12, 12), 200 * 16, -290 * 16);
    p.drawPolyline(QPolygonF({QPointF(1.2, 5.8), QPointF(2.6, 8.4), QPointF(4.8, 6.6)}));
    p.drawPolyline(QPolygonF({QPointF(8, 4.8), QPointF(8, 8), QPointF(10.4, 9.6)}));
}

void drawAntennaRadiowavesLeftAndRight(QPainter& p, const QColor& c) {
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
}

void drawSidebarLeft(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
}

void drawSidebarRight(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
    p.drawLine(QPointF(10, 2.5), QPointF(10, 13.5));
}

void drawWaveformPath(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(1, 8), QPointF(3.5, 8), QPointF(5, 3), QPointF(7, 13),
                              QPointF(9, 2), QPointF(11, 12), QPointF(12.5, 8), QPointF(15, 8)}));
}

void drawXmark(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.8));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void drawGlobe(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
}

void drawArrowUpRightSquare(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
    p.drawPolyline(QPolygonF({QPointF(6.5, 5.5), QPointF(10.5, 5.5), QPointF(10.5, 9.5)}));
}

void drawSliderHorizontal3(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    for (double y : {4.0, 8.0, 12.0})
        p.drawLine(QPointF(2, y), QPointF(14, y));
    p.setBrush(c);
    p.drawEllipse(QPointF(10, 4), 1.6, 1.6);
    p.drawEllipse(QPointF(5, 8), 1.6, 1.6);
    p.drawEllipse(QPointF(11, 12), 1.6, 1.6);
}

void drawPlus(QPainter& p, const QColor& c) {
    p.setPen(strokePen(c, 1.6));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
}

// The window's navigation and action glyphs.
QHash<QString, Painter> drawnHere() {
    using Draw = void (*)(QPainter&, const QColor&);
    static const std::pair<const char*, Draw> glyphs[] = {
        {"magnifyingglass", drawMagnifyingglass},
        {"trash", drawTrash},
        {"wand.and.sparkles", drawWandAndSparkles},
        {"network", drawNetwork},
        {"arrow.clockwise", drawArrowClockwise},
        {"link", drawLink},
        {"chevron.down", drawChevronDown},
        {"chevron.right", drawChevronRight},
        {"arrow.up.left.and.arrow.down.right", drawArrowUpLeftAndArrowDownRight},
        {"arrow.down.right.and.arrow.up.left", drawArrowDownRightAndArrowUpLeft},
        {"arrow.triangle.swap", drawArrowTriangleSwap},
        {"arrow.triangle.2.circlepath", drawArrowTriangle2Circlepath},
        {"arrow.up.arrow.down.square", drawArrowUpArrowDownSquare},
        {"list.bullet", drawListBullet},
        {"clock.arrow.circlepath", drawClockArrowCirclepath},
        {"antenna.radiowaves.left.and.right", drawAntennaRadiowavesLeftAndRight},
        {"sidebar.left", drawSidebarLeft},
        {"sidebar.right", drawSidebarRight},
        {"waveform.path", drawWaveformPath},
        {"xmark", drawXmark},
        {"globe", drawGlobe},
        {"arrow.up.right.square", drawArrowUpRightSquare},
        {"slider.horizontal.3", drawSliderHorizontal3},
        {"plus", drawPlus},
    };
    QHash<QString, Painter> table;
    for (const auto& [name, draw] : glyphs) {
        table.insert(QString::fromUtf8(name), draw);
    }
    return table;
}

const QHash<QString, Painter>& painters() {
    static const QHash<QString, Painter> table = [] {
        auto all = drawnHere();
        addBadgeSymbols(all);
        addDocumentSymbols(all);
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

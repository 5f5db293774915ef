#include "Widgets/SymbolStrokes.h"

QPen strokePen(const QColor& color, qreal width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void filledCircle(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

void knockout(QPainter& p, const std::function<void(QPainter&)>& shape) {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    shape(p);
    p.restore();
}

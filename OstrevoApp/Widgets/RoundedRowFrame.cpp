#include "Widgets/RoundedRowFrame.h"

#include <QPainter>
#include <QPainterPath>

RoundedRowFrame::RoundedRowFrame(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void RoundedRowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    const QColor fill = fillColor();
    if (fill.alpha() > 0) {
        painter.fillPath(shape, fill);
    }
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(shape);
}

#include "TrafficList/DetailResizeHandle.h"

#include "TrafficList/PaneSeparatorColor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

DetailResizeHandle::DetailResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("detailResizeHandle"));
    setFixedHeight(9);
    setCursor(Qt::SizeVerCursor);
}

void DetailResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, height() / 2, width(), 1), paneSeparatorColor(palette()));
    QPainterPath grip;
    grip.addRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 2, 36, 4), 2.5, 2.5);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.3);
    painter.fillPath(grip, tertiary);
}

void DetailResizeHandle::mousePressEvent(QMouseEvent* event) {
    pressY_ = event->globalPosition().y();
}

void DetailResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    const qreal travel = event->globalPosition().y() - pressY_;
    if ((event->buttons() & Qt::LeftButton) && onDrag && std::abs(travel) >= 2) {
        onDrag(travel);
    }
}

void DetailResizeHandle::mouseReleaseEvent(QMouseEvent*) {
    if (onDragEnd)
        onDragEnd();
}

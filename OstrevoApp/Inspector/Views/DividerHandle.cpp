#include "Inspector/Views/DividerHandle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

DividerHandle::DividerHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dividerHandle"));
    setFixedWidth(kWidth);
    setCursor(Qt::SplitHCursor);
}

void DividerHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor gray(0x8e, 0x8e, 0x93);
    QColor rule = gray;
    rule.setAlphaF(0.4);
    painter.fillRect(QRectF(width() / 2.0 - 1, 0, 2, height()), rule);
    const QRectF box(0, height() / 2.0 - 12, 16, 24);
    QColor boxColor = gray;
    boxColor.setAlphaF(0.15);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, boxColor);
    QColor mark = gray;
    mark.setAlphaF(0.7);
    // Three 4 px marks, 3 px apart, stacked in the box.
    for (int i = 0; i < 3; ++i) {
        painter.fillRect(QRectF(6, box.top() + 1.5 + i * 7.5, 4, 4), mark);
    }
}

void DividerHandle::mousePressEvent(QMouseEvent* event) {
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = event->position();
}

void DividerHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    // Measured in the handle's own coordinates, as it moves with the divider.
    const QPointF local = event->position();
    const QPointF global = event->globalPosition();
    if (!dragging_) {
        if (QLineF(pressPosition_, local).length() < kDragThreshold) {
            return;
        }
        dragging_ = true;
        pressPosition_ = global - (local - pressPosition_);
        if (onDragStart) {
            onDragStart();
        }
    }
    if (onDrag) {
        onDrag(global.x() - pressPosition_.x());
    }
}

void DividerHandle::mouseReleaseEvent(QMouseEvent*) {
    pressed_ = false;
    dragging_ = false;
}

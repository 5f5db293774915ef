#include "TrafficList/SidebarDivider.h"

#include "TrafficList/PaneSeparatorColor.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

SidebarDivider::SidebarDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebarDivider"));
    setFixedWidth(5);
    setMouseTracking(true);
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(width() / 2, 0, 1, height()), paneSeparatorColor(palette()));
}

void SidebarDivider::enterEvent(QEnterEvent*) {
    if (resizable && resizable()) {
        setCursor(Qt::SizeHorCursor);
    } else {
        unsetCursor();
    }
}

void SidebarDivider::mousePressEvent(QMouseEvent* event) {
    pressX_ = event->globalPosition().x();
    if (onPress)
        onPress();
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && onDrag &&
        std::abs(event->globalPosition().x() - pressX_) >= 1) {
        onDrag(int(event->globalPosition().x() - pressX_));
    }
}

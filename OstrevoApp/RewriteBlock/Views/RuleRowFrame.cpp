#include "RewriteBlock/Views/RuleRowFrame.h"

#include "Widgets/RulePalette.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

RuleRowFrame::RuleRowFrame(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(14, 9, 14, 9);
    layout_->setSpacing(10);
    setAttribute(Qt::WA_Hover);
}

void RuleRowFrame::setSelected(bool selected) {
    selected_ = selected;
    update();
    emit lookChanged();
}

void RuleRowFrame::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    update();
    emit hoverChanged(hovered);
    emit lookChanged();
}

QColor RuleRowFrame::fillColor() const {
    if (selected_) {
        return RulePalette::accent(palette(), 0.1);
    }
    return RulePalette::primary(palette(), hovered_ ? 0.04 : 0.025);
}

QColor RuleRowFrame::borderColor() const {
    return selected_ ? RulePalette::accent(palette(), 0.3) : RulePalette::primary(palette(), 0.06);
}

void RuleRowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(shape);
}

void RuleRowFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void RuleRowFrame::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void RuleRowFrame::leaveEvent(QEvent*) {
    setHovered(false);
}

void RuleRowFrame::contextMenuEvent(QContextMenuEvent* event) {
    emit menuRequested(event->globalPos());
}

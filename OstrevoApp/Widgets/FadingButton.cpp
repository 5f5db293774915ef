#include "Widgets/FadingButton.h"

#include <QPainter>
#include <QVariantAnimation>

FadingButton::FadingButton(qreal smallestScale, QWidget* parent)
    : QToolButton(parent), smallestScale_(smallestScale) {}

void FadingButton::setShown(bool shown) {
    const qreal target = shown ? 1.0 : 0.0;
    if (transition_) {
        transition_->stop();
    }
    if (!window()->isVisible()) {
        presence_ = target;
        setVisible(shown);
        return;
    }
    setVisible(true);
    auto* transition = new QVariantAnimation(this);
    transition->setDuration(150);
    transition->setEasingCurve(QEasingCurve::InOutQuad);
    transition->setStartValue(presence_);
    transition->setEndValue(target);
    connect(transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        presence_ = value.toReal();
        update();
    });
    connect(transition, &QVariantAnimation::finished, this, [this, shown] { setVisible(shown); });
    transition_ = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
}

void FadingButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(presence_);
    const qreal scale = smallestScale_ + (1.0 - smallestScale_) * presence_;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    const QSize size = iconSize();
    p.drawPixmap(QRect(-size.width() / 2, -size.height() / 2, size.width(), size.height()),
                 icon().pixmap(size, devicePixelRatioF()));
}

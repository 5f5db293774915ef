#include "Widgets/CrossFade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

namespace CrossFade {

QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

namespace {

bool canAnimate(const QWidget* target, int durationMs) {
    return target && target->isVisible() && target->parentWidget() && !target->size().isEmpty() &&
           durationMs > 0;
}

// The widget's old look laid over it, fully opaque, ready to fade.
QGraphicsOpacityEffect* layOver(QWidget* target, const QPixmap& before) {
    auto* layer = new QLabel(target->parentWidget());
    layer->setObjectName(QStringLiteral("crossFadeLayer"));
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setPixmap(before);
    layer->setGeometry(target->geometry());
    auto* opacity = new QGraphicsOpacityEffect(layer);
    opacity->setOpacity(1.0);
    layer->setGraphicsEffect(opacity);
    layer->show();
    layer->raise();
    return opacity;
}

QPropertyAnimation* animate(QObject* object, const char* property, const QVariant& from, const QVariant& to,
                           int durationMs, const QEasingCurve& curve, QObject* owner) {
    auto* animation = new QPropertyAnimation(object, property, owner);
    animation->setDuration(durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

QAbstractAnimation* slide(QWidget* target, int durationMs, const QEasingCurve& curve, bool forward,
                          const std::function<void()>& change) {
    if (!canAnimate(target, durationMs)) {
        change();
        return nullptr;
    }
    const QPixmap before = target->grab();
    change();
    QGraphicsOpacityEffect* opacity = layOver(target, before);
    auto* layer = static_cast<QWidget*>(opacity->parent());
    auto* group = new QParallelAnimationGroup(layer);
    const QPoint away = layer->pos() + QPoint(forward ? -layer->width() : layer->width(), 0);
    group->addAnimation(animate(opacity, "opacity", 1.0, 0.0, durationMs, curve, group));
    group->addAnimation(animate(layer, "pos", layer->pos(), away, durationMs, curve, group));
    QObject::connect(group, &QAbstractAnimation::finished, layer, &QObject::deleteLater);
    group->start();
    return group;
}

QPropertyAnimation* run(QWidget* target, int durationMs, const std::function<void()>& change) {
    if (!canAnimate(target, durationMs)) {
        change();
        return nullptr;
    }
    const QPixmap before = target->grab();
    change();
    QGraphicsOpacityEffect* opacity = layOver(target, before);
    auto* layer = static_cast<QWidget*>(opacity->parent());
    QPropertyAnimation* animation = animate(opacity, "opacity", 1.0, 0.0, durationMs, easeInOut(), layer);
    QObject::connect(animation, &QPropertyAnimation::finished, layer, &QObject::deleteLater);
    animation->start();
    return animation;
}

} // namespace CrossFade

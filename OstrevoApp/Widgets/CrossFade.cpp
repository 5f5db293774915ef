#include "Widgets/CrossFade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace CrossFade {

QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

QPropertyAnimation* run(QWidget* target, int durationMs, const std::function<void()>& change) {
    if (!target || !target->isVisible() || !target->parentWidget() || target->size().isEmpty() ||
        durationMs <= 0) {
        change();
        return nullptr;
    }
    const QPixmap before = target->grab();
    change();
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
    auto* animation = new QPropertyAnimation(opacity, "opacity", layer);
    animation->setDuration(durationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(easeInOut());
    QObject::connect(animation, &QPropertyAnimation::finished, layer, &QObject::deleteLater);
    animation->start();
    return animation;
}

} // namespace CrossFade

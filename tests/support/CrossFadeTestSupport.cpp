#include "CrossFadeTestSupport.h"

#include "Widgets/CrossFade.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

namespace {

// The fading layers' animations and the rail headers' trash transitions.
QList<QPropertyAnimation*> fades(const QWidget* root) {
    QList<QPropertyAnimation*> found;
    for (QLabel* layer : root->findChildren<QLabel*>(QStringLiteral("crossFadeLayer"))) {
        for (QPropertyAnimation* animation : layer->findChildren<QPropertyAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running) {
                found.append(animation);
            }
        }
    }
    for (QPropertyAnimation* animation :
         root->findChildren<QPropertyAnimation*>(QStringLiteral("headerTransition"))) {
        if (animation->state() == QAbstractAnimation::Running) {
            found.append(animation);
        }
    }
    return found;
}

} // namespace

QList<int> runningCrossFadeDurations(const QWidget* root) {
    QList<int> durations;
    for (QPropertyAnimation* animation : fades(root)) {
        durations.append(animation->duration());
    }
    std::sort(durations.begin(), durations.end());
    return durations;
}

bool crossFadesUseEaseInOut(const QWidget* root) {
    const QEasingCurve expected = CrossFade::easeInOut();
    for (QPropertyAnimation* animation : fades(root)) {
        if (animation->easingCurve() != expected) {
            return false;
        }
    }
    return true;
}

void finishCrossFades(QWidget* root) {
    for (QPropertyAnimation* animation : fades(root)) {
        animation->setCurrentTime(animation->duration());
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void setCrossFadesAt(QWidget* root, int ms) {
    for (QPropertyAnimation* animation : fades(root)) {
        animation->setCurrentTime(std::min(ms, animation->duration()));
    }
}

int crossFadeLayerCount(const QWidget* root) {
    return int(root->findChildren<QLabel*>(QStringLiteral("crossFadeLayer")).size());
}

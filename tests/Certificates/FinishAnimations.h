#pragma once

#include <QAbstractAnimation>
#include <QObject>

// Lands every animation under way below root on its last frame, as a user sees it once it has played.
inline void finishAnimations(QObject* root) {
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->totalDuration());
        }
    }
}

// True when no animation below root is still running, so nothing ticks while the view is idle.
inline bool noAnimationRunning(QObject* root) {
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) {
            return false;
        }
    }
    return true;
}

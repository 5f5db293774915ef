#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace Platform {

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void postMain(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void onMain(std::function<void()> fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    postMain(std::move(fn));
}

void postMainAfter(int delayMs, std::function<void()> fn) {
    postMain([delayMs, fn = std::move(fn)]() mutable {
        QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(fn));
    });
}

} // namespace Platform

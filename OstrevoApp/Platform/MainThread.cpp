#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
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

namespace Platform {

namespace {

std::function<void()> guarded(const QObject* context, std::function<void()> fn) {
    QPointer<const QObject> weak(context);
    return [weak, fn = std::move(fn)] {
        if (weak) {
            fn();
        }
    };
}

} // namespace

void onMainWeak(const QObject* context, std::function<void()> fn) {
    if (isMainThread()) {
        if (context) {
            fn();
        }
        return;
    }
    postMain(guarded(context, std::move(fn)));
}

void postMainWeak(const QObject* context, std::function<void()> fn) {
    postMain(guarded(context, std::move(fn)));
}

void runThenOnMain(const QObject* context, std::function<void()> work, std::function<void()> done) {
    QThreadPool::globalInstance()->start(
        [work = std::move(work), done = guarded(context, std::move(done))]() mutable {
            work();
            postMain(std::move(done));
        });
}

} // namespace Platform

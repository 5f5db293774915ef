#include "Platform/MainThread.h"

#include "Platform/BackgroundPool.h"
#include "Platform/HandOver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

// Workers hand their blocks to the application while it lives. Its teardown closes the gate first, under the
// same lock as a hand-over, so a worker that has found the application finishes handing over before the
// object goes, and one that comes later drops its block instead of posting to a destroyed object.
std::mutex& gateMutex() {
    // Never destroyed: workers still post while the process exits.
    static auto* mutex = new std::mutex;
    return *mutex;
}
QCoreApplication* g_openApplication = nullptr; // guarded by gateMutex()
std::atomic<QThread*> g_mainThread{nullptr};

void closeGate() {
    std::lock_guard lock(gateMutex());
    g_openApplication = nullptr;
    g_mainThread.store(nullptr);
}

// Runs in every application's constructor; its post routine runs first thing in the destructor.
void openGate() {
    std::lock_guard lock(gateMutex());
    g_openApplication = QCoreApplication::instance();
    g_mainThread.store(QThread::currentThread());
    qAddPostRoutine(&closeGate);
}
Q_COREAPP_STARTUP_FUNCTION(openGate)

} // namespace

bool isMainThread() {
    // Not read from the application object, which a worker may be racing its destruction.
    QThread* main = g_mainThread.load();
    return main && QThread::currentThread() == main;
}

void postMain(std::function<void()> fn) {
    // The main thread opens and closes the gate itself, so it posts without the lock: taking it there would
    // wait for a worker that has just woken the main thread and is still inside its own hand-over.
    if (isMainThread()) {
        QMetaObject::invokeMethod(g_openApplication, std::move(fn), Qt::QueuedConnection);
        return;
    }
    std::unique_lock lock(gateMutex());
    if (!g_openApplication) {
        lock.unlock();
        // The block's captures are released outside the lock.
        fn = nullptr;
        return;
    }
    handOver(std::move(fn), [](auto block) {
        QMetaObject::invokeMethod(g_openApplication, std::move(block), Qt::QueuedConnection);
    });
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
    handOver(
        [work = std::move(work), done = guarded(context, std::move(done))]() mutable {
            work();
            postMain(std::move(done));
        },
        [](auto block) { backgroundPool().start(std::move(block)); });
}

} // namespace Platform

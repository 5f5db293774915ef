#include "WebSocket/FramePollScheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {

class TimerScheduler final : public FramePollScheduler {
public:
    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        QTimer::singleShot(delayMs, context, std::move(fn));
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        QPointer<QObject> target(const_cast<QObject*>(context));
        QThreadPool::globalInstance()->start(
            [target, work = std::move(work), done = std::move(done)]() mutable {
                work();
                if (target)
                    QMetaObject::invokeMethod(target, std::move(done), Qt::QueuedConnection);
            });
    }
};

} // namespace

FramePollScheduler& FramePollScheduler::standard() {
    static TimerScheduler scheduler;
    return scheduler;
}

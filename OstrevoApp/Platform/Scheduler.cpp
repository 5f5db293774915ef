#include "Platform/Scheduler.h"

#include "Platform/BackgroundPool.h"
#include "Platform/HandOver.h"
#include "Platform/MainThread.h"

#include <QDateTime>
#include <QPointer>
#include <QThreadPool>

namespace Platform {

namespace {

class StandardScheduler final : public Scheduler {
public:
    TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) override {
        auto task = std::make_shared<Task>();
        QPointer<const QObject> guard(context);
        postMainAfter(delayMs, [task, guard, hasContext = context != nullptr, fn = std::move(fn)] {
            if (!task->isCancelled() && (!hasContext || guard)) {
                fn();
            }
        });
        return task;
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        QPointer<const QObject> guard(context);
        handOver(
            [guard, hasContext = context != nullptr, work = std::move(work),
             done = std::move(done)]() mutable {
                work();
                if (!done) {
                    return;
                }
                postMain([guard, hasContext, done = std::move(done)] {
                    if (!hasContext || guard) {
                        done();
                    }
                });
            },
            [](auto block) { backgroundPool().start(std::move(block)); });
    }
    quint64 nowMs() const override {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return now > 0 ? quint64(now) : 0;
    }
    QThreadPool& slicePool() override { return Platform::slicePool(); }
};

} // namespace

Scheduler& Scheduler::standard() {
    static StandardScheduler scheduler;
    return scheduler;
}

} // namespace Platform

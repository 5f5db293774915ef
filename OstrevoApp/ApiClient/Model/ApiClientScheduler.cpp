#include "ApiClient/Model/ApiClientScheduler.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {
class TimerScheduler final : public ApiClientScheduler {
public:
    TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) override {
        auto task = std::make_shared<Task>();
        QTimer::singleShot(delayMs, context ? context : qApp, [task, fn = std::move(fn)] {
            if (!task->isCancelled())
                fn();
        });
        return task;
    }
};
} // namespace

ApiClientScheduler& ApiClientScheduler::system() {
    static TimerScheduler* scheduler = new TimerScheduler();
    return *scheduler;
}

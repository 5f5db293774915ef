#include "WebSocket/FramePollScheduler.h"

#include <QTimer>

namespace {

class TimerScheduler final : public FramePollScheduler {
public:
    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        QTimer::singleShot(delayMs, context, std::move(fn));
    }
};

} // namespace

FramePollScheduler& FramePollScheduler::standard() {
    static TimerScheduler scheduler;
    return scheduler;
}

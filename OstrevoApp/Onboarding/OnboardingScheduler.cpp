#include "Onboarding/OnboardingScheduler.h"

#include "Platform/MainThread.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

class StandardOnboardingScheduler final : public OnboardingScheduler {
public:
    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        if (!context) {
            Platform::postMainAfter(delayMs, std::move(fn));
            return;
        }
        QPointer<const QObject> guard(context);
        Platform::postMainAfter(delayMs, [guard, fn = std::move(fn)] {
            if (guard) {
                fn();
            }
        });
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        Platform::runThenOnMain(context, std::move(work), std::move(done));
    }
    quint64 nowMs() const override {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        return now > 0 ? quint64(now) : 0;
    }
};

} // namespace

OnboardingScheduler& OnboardingScheduler::standard() {
    static StandardOnboardingScheduler scheduler;
    return scheduler;
}

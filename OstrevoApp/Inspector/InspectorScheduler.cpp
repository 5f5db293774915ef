#include "Inspector/InspectorScheduler.h"

#include "Platform/MainThread.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtInspectorScheduler : public InspectorScheduler {
public:
    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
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
};

} // namespace

InspectorScheduler& InspectorScheduler::standard() {
    static QtInspectorScheduler scheduler;
    return scheduler;
}

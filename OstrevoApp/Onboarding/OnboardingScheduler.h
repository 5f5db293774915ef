#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

// Where onboarding's delays, clock and tool runs come from; tests replace it to step through them.
class OnboardingScheduler {
public:
    virtual ~OnboardingScheduler() = default;
    // fn on the main thread after delayMs; dropped when a non-null context is gone by then.
    virtual void after(int delayMs, const QObject* context, std::function<void()> fn) = 0;
    // work off the main thread, then done on the main thread unless context is gone.
    virtual void background(const QObject* context, std::function<void()> work,
                            std::function<void()> done) = 0;
    // Wall-clock milliseconds since 1970.
    virtual quint64 nowMs() const = 0;

    static OnboardingScheduler& standard();
};

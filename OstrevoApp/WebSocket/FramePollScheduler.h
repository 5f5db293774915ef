#pragma once

#include <functional>
#include <memory>

class QObject;

// Runs the frame poller's next step after a pause; tests replace it with one they step by hand.
class FramePollScheduler {
public:
    virtual ~FramePollScheduler() = default;
    // fn on the main thread after delayMs, unless context is gone first.
    virtual void after(int delayMs, const QObject* context, std::function<void()> fn) = 0;
    // work off the main thread, then done on the main thread unless context is gone first.
    virtual void background(const QObject* context, std::function<void()> work,
                            std::function<void()> done) = 0;

    static FramePollScheduler& standard();
};

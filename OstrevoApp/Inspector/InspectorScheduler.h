#pragma once

#include <functional>

class QObject;

// Where the inspector's timers and background reads run; tests replace it to run them step by step.
class InspectorScheduler {
public:
    virtual ~InspectorScheduler() = default;
    // fn on the main thread after delayMs, unless context is gone.
    virtual void after(int delayMs, const QObject* context, std::function<void()> fn) = 0;
    // work off the main thread, then done on the main thread unless context is gone.
    virtual void background(const QObject* context, std::function<void()> work,
                            std::function<void()> done) = 0;

    static InspectorScheduler& standard();
};

#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;

namespace Platform {

// Where timers, background work and the clock come from, for code whose tests step through them by hand
// instead of waiting for real time.
class Scheduler {
public:
    // A pending timer; a cancelled one does not run.
    class Task {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_{false};
    };
    using TaskRef = std::shared_ptr<Task>;

    virtual ~Scheduler() = default;
    // fn on the main thread after delayMs, unless cancelled first or a non-null context is gone by then.
    virtual TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) = 0;
    // work off the main thread (never on Qt's global pool, whose threads painting waits on), then done on the
    // main thread unless a non-null context is gone by then. done may be empty: work alone.
    virtual void background(const QObject* context, std::function<void()> work,
                            std::function<void()> done) = 0;
    // Wall-clock milliseconds since 1970.
    virtual quint64 nowMs() const = 0;
    // The threads a pass split in slices runs its other slices on (Platform::runSlices).
    virtual QThreadPool& slicePool() = 0;

    // Qt's timers, the app's background and slice pools and the system clock.
    static Scheduler& standard();
};

} // namespace Platform

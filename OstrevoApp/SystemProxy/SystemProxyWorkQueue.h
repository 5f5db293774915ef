#pragma once

#include <QObject>

#include <deque>
#include <functional>

namespace Platform {
class Scheduler;
}

// The desktop's proxy setting is read and written by one piece of work at a time, in the order asked for: a
// check, an enable and the quit's restore never interleave, so a restore never meets a half-done enable and
// an enable never keeps a half-restored setting as the user's. Once the quit asked for its restore, work that
// would point the desktop here is dropped (its completion is not called).
class SystemProxyWorkQueue : public QObject {
    Q_OBJECT

public:
    enum class Kind {
        apply,   // checks and enables: dropped once the quit began
        restore, // puts the user's values back: always runs
    };

    // Work runs through the scheduler's background, done on the main thread.
    explicit SystemProxyWorkQueue(Platform::Scheduler& scheduler, QObject* parent = nullptr);

    // Main thread. done may be empty.
    void run(Kind kind, std::function<void()> work, std::function<void()> done);
    // From now on only restores run; what is under way finishes first.
    void stopApplying() { stopped_ = true; }
    bool isApplying() const { return !stopped_; }

private:
    struct Work {
        Kind kind;
        std::function<void()> work;
        std::function<void()> done;
    };
    void startNext();

    Platform::Scheduler* scheduler_;
    std::deque<Work> waiting_;
    bool busy_ = false;
    bool stopped_ = false;
};

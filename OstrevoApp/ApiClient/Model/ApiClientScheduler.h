#pragma once

#include <functional>
#include <memory>

class QObject;

// Main-thread timers of the API client model (the regroup debounce, the tab-session autosave). Tests use a
// scheduler they advance by hand, so no test waits for real time.
class ApiClientScheduler {
public:
    class Task {
    public:
        void cancel() { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        bool cancelled_ = false;
    };
    using TaskRef = std::shared_ptr<Task>;

    virtual ~ApiClientScheduler() = default;
    // Runs fn on the main thread after delayMs unless the task was cancelled or context is gone.
    virtual TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) = 0;

    // QTimer-based.
    static ApiClientScheduler& system();
};

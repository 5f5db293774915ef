#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class QJSEngine;

// Ends a script unit that runs past the time limit: a thread of its own interrupts the engine the unit runs
// in, so a looping script costs one limit and never holds the script queue for good.
class ScriptWatchdog {
public:
    explicit ScriptWatchdog(std::chrono::milliseconds limit);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    std::chrono::milliseconds limit() const;
    // Applies to the unit running now as well, counted from its start.
    void setLimit(std::chrono::milliseconds limit);

    // Runs unit, which uses engine, on the calling thread; true when the limit stopped it. The engine stays
    // interrupted afterwards: whatever it held is no longer trusted.
    bool run(QJSEngine& engine, const std::function<void()>& unit);

private:
    void watch();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds limit_;
    QJSEngine* engine_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t unit_ = 0;
    bool fired_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

#include "Scripts/ScriptWatchdog.h"

#include <QJSEngine>

ScriptWatchdog::ScriptWatchdog(std::chrono::milliseconds limit) : limit_(limit) {
    thread_ = std::thread([this] { watch(); });
}

ScriptWatchdog::~ScriptWatchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::chrono::milliseconds ScriptWatchdog::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

void ScriptWatchdog::setLimit(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        limit_ = limit;
    }
    changed_.notify_all();
}

bool ScriptWatchdog::run(QJSEngine& engine, const std::function<void()>& unit) {
    {
        std::lock_guard lock(mutex_);
        engine_ = &engine;
        started_ = std::chrono::steady_clock::now();
        fired_ = false;
        ++unit_;
    }
    changed_.notify_all();
    unit();
    std::lock_guard lock(mutex_);
    // Cleared under the lock, so the engine is never interrupted once the unit is over.
    engine_ = nullptr;
    return fired_;
}

void ScriptWatchdog::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!engine_ || fired_) {
            changed_.wait(lock);
            continue;
        }
        const std::uint64_t unit = unit_;
        const auto deadline = started_ + limit_;
        if (std::chrono::steady_clock::now() < deadline) {
            // Woken early by a new unit, a new limit or the end: look again.
            changed_.wait_until(lock, deadline);
            continue;
        }
        if (engine_ && unit == unit_) {
            engine_->setInterrupted(true);
            fired_ = true;
        }
    }
}

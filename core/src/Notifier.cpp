#include "Notifier.h"

#include "Log.h"

#include <future>

namespace ostrevo::core {

Notifier::Notifier(std::function<void()> pushTraffic, std::chrono::milliseconds interval)
    : pushTraffic_(std::move(pushTraffic)), interval_(interval), thread_([this] { run(); }) {}

Notifier::~Notifier() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Notifier::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void Notifier::markTrafficDirty() {
    {
        std::lock_guard lock(mutex_);
        if (dirty_)
            return;
        dirty_ = true;
    }
    cv_.notify_one();
}

void Notifier::drain() {
    if (std::this_thread::get_id() == thread_.get_id())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void Notifier::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log::info("Store", std::string("notification failed: ") + e.what());
            }
            lock.lock();
            continue;
        }
        if (stopping_)
            return;
        if (dirty_) {
            const auto due = lastPush_ + interval_;
            if (std::chrono::steady_clock::now() >= due) {
                dirty_ = false;
                lastPush_ = std::chrono::steady_clock::now();
                lock.unlock();
                try {
                    pushTraffic_();
                } catch (const std::exception& e) {
                    log::info("Store", std::string("snapshot push failed: ") + e.what());
                }
                lock.lock();
                continue;
            }
            cv_.wait_until(lock, due);
            continue;
        }
        cv_.wait(lock);
    }
}

} // namespace ostrevo::core

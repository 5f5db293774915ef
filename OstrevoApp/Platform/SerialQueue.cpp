#include "Platform/SerialQueue.h"

#include <cstdio>
#include <future>

#include <pthread.h>

namespace Platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

void SerialQueue::async(std::function<void()> block) {
    std::unique_lock lock(mutex_);
    blocks_.push_back(std::move(block));
    if (abandoned_) {
        // Notified under the lock: an abandoned queue frees itself once its last block ran, which may be the
        // moment the lock is let go.
        cv_.notify_one();
        return;
    }
    // Notified once the lock is let go, so the worker does not wake only to wait for it.
    lock.unlock();
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

bool SerialQueue::tryRunHere(const std::function<void()>& block) {
    {
        std::lock_guard lock(mutex_);
        if (running_ || stopping_ || !blocks_.empty()) {
            return false;
        }
        running_ = true;
    }
    runGuarded(block);
    std::lock_guard lock(mutex_);
    running_ = false;
    // Under the lock, as in async(): an abandoned queue may free itself once it is let go. The worker is
    // woken only when a block came meanwhile.
    if (stopping_ || !blocks_.empty()) {
        cv_.notify_one();
    }
    return true;
}

void SerialQueue::drain() {
    sync([] {});
}

bool SerialQueue::drainFor(std::chrono::milliseconds limit) {
    if (isCurrent()) {
        return false;
    }
    // Shared: the marker may run after this call gave up waiting.
    auto reached = std::make_shared<std::promise<void>>();
    auto future = reached->get_future();
    async([reached] { reached->set_value(); });
    return future.wait_for(limit) == std::future_status::ready;
}

void SerialQueue::abandon(std::unique_ptr<SerialQueue> queue) {
    if (!queue) {
        return;
    }
    SerialQueue* left = queue.release();
    left->worker_.detach();
    // Notified under the lock: once it is released the worker may free the queue at any moment.
    std::lock_guard lock(left->mutex_);
    left->stopping_ = true;
    left->abandoned_ = true;
    left->cv_.notify_all();
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters; keep the tail, which is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return !running_ && (stopping_ || !blocks_.empty()); });
            if (blocks_.empty()) {
                if (abandoned_) {
                    lock.unlock();
                    delete this;
                }
                return;
            }
            block = std::move(blocks_.front());
            blocks_.pop_front();
            running_ = true;
        }
        runGuarded(block);
        block = nullptr;
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

void SerialQueue::runGuarded(const std::function<void()>& block) {
    try {
        block();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[SerialQueue] %s: uncaught exception: %s\n", label_.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[SerialQueue] %s: uncaught exception\n", label_.c_str());
    }
}

} // namespace Platform

// The one thread that delivers every notification callback, in queue order, with no engine lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrevo::core {

class Notifier {
public:
    // pushTraffic builds and delivers one snapshot; it runs on this thread, at most once per interval.
    Notifier(std::function<void()> pushTraffic, std::chrono::milliseconds interval);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void post(std::function<void()> task);
    void markTrafficDirty();
    // Blocks until everything queued before the call has been delivered (tests and shutdown).
    void drain();

private:
    void run();

    std::function<void()> pushTraffic_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastPush_{};
    std::thread thread_;
};

} // namespace ostrevo::core

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Platform {

// One worker thread running submitted blocks in order, like a serial dispatch queue.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> block);
    // Runs block on the queue and waits for it; runs inline when already on this queue.
    void sync(const std::function<void()>& block);
    bool isCurrent() const;
    // Runs block on the calling thread, as the queue's next block, when nothing runs on the queue or waits
    // there: blocks handed in meanwhile wait for it. False, block not run, otherwise. For short work that
    // would cost less than waking the queue's thread.
    bool tryRunHere(const std::function<void()>& block);
    // Waits until every block submitted so far has run.
    void drain();
    // The same, for at most limit; false when blocks were still waiting or running then.
    bool drainFor(std::chrono::milliseconds limit);
    // Lets the queue go without waiting for it: what was submitted still runs, on a thread nobody joins,
    // and the queue frees itself after the last block. For work that must not hold up quitting.
    static void abandon(std::unique_ptr<SerialQueue> queue);

private:
    void run();
    void runGuarded(const std::function<void()>& block);

    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> blocks_;
    bool stopping_ = false;
    bool abandoned_ = false;
    // A block runs, on the queue's thread or on one that called tryRunHere.
    bool running_ = false;
    std::thread worker_;
};

} // namespace Platform

#include "engine/Notifier.h"

#include "base/Limits.h"
#include "base/Log.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <future>

namespace ostrevo::core {

namespace {
// The notifier whose push this thread is delivering from handOn: a drain asked from within it returns at
// once, as one asked on the notifier's own thread does.
thread_local const Notifier* deliveringHere = nullptr;

// CPU time rather than wall time: a loaded machine or a slow callback must not stretch the interval.
std::chrono::nanoseconds threadCpuTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
} // namespace

Notifier::Notifier(std::function<bool()> pushTraffic, std::chrono::milliseconds interval,
                   std::function<void()> atRest, Hold hold)
    : pushTraffic_(std::move(pushTraffic)), atRest_(std::move(atRest)), hold_(std::move(hold)),
      pacer_(interval, limits::kPushCostShare), thread_([this] { run(); }) {}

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

void Notifier::markTrafficDirty(bool wake) {
    if (dirty_.exchange(true) || !wake)
        return;
    // Taking the lock orders this store before the wait it wakes, so the wake-up cannot be lost.
    { std::lock_guard lock(mutex_); }
    cv_.notify_one();
}

std::optional<std::chrono::steady_clock::time_point> Notifier::handOn(bool pushHere, bool comesBack) {
    if (!dirty_.load() && !heldHere_.load())
        return std::nullopt;
    std::unique_lock lock(mutex_);
    if (!dirty_.load() && !held_) {
        heldHere_.store(false); // the notifier's thread made it meanwhile
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    // A push held for this caller is its own to make, as one not held is.
    const bool free = !stopping_ && !busy_ && (!held_ || heldHere_.load()) && tasks_.empty();
    // Not due yet, and nothing but this push is left: the caller comes back for it, so one thread wakes
    // when it is due instead of the notifier's thread twice (now, and then).
    if (free && comesBack && !waitingForDue_ && now < dueLocked())
        return dueLocked();
    // A caller that cannot push now but comes back (still gathering its batch) looks at the hold itself: a
    // push held for exchanges under way then waits for it, not for the notifier's thread.
    if (!free || now < dueLocked() || (!pushHere && !comesBack)) {
        // A hold this caller had is the notifier's thread's from now on.
        heldHere_.store(false);
        // The notifier's thread already sleeps until this push is due and makes it then: waking it now would
        // only send it back to the same wait.
        const bool awaited = waitingForDue_ && !held_ && tasks_.empty() && !stopping_;
        lock.unlock();
        if (!awaited)
            cv_.notify_one();
        return std::nullopt;
    }
    busy_ = true;
    const bool hold = holdPush(lock, now);
    if (!hold && pushHere) {
        held_ = false;
        dirty_.store(false);
        lastPush_ = std::chrono::steady_clock::now();
        lock.unlock();
        deliveringHere = this;
        push();
        deliveringHere = nullptr;
        lock.lock();
    }
    busy_ = false;
    // Held, and nothing else waits: the caller comes back when the hold ends, or sooner with its next change
    // (the response, the client's name), so the notifier's thread is not woken to wait it out.
    if (hold && comesBack && !dirty_.load() && tasks_.empty() && !stopping_) {
        heldHere_.store(true);
        return heldUntil_;
    }
    heldHere_.store(false);
    // A held push is waited out there, and what came while this one was made is taken there; otherwise the
    // notifier's thread sleeps on.
    const bool more = held_ || dirty_.load() || !tasks_.empty() || stopping_;
    lock.unlock();
    if (more)
        cv_.notify_one();
    return std::nullopt;
}

std::chrono::steady_clock::time_point Notifier::dueLocked() const {
    return std::max(notBefore_,
                    lastPush_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(pacer_.interval()));
}

void Notifier::markTrafficDirtyAfter(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(mutex_);
        notBefore_ = std::max(notBefore_, std::chrono::steady_clock::now() + grace);
        dirty_.store(true);
    }
    cv_.notify_one();
}

void Notifier::drain() {
    if (std::this_thread::get_id() == thread_.get_id() || deliveringHere == this)
        return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

void Notifier::run() {
    ::pthread_setname_np(::pthread_self(), "ostrevo-notify");
    std::unique_lock lock(mutex_);
    while (true) {
        if (busy_) {
            cv_.wait(lock); // another thread's push; it wakes this one when done
            continue;
        }
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            busy_ = true;
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                log::info("Store", std::string("notification failed: ") + e.what());
            }
            lock.lock();
            busy_ = false;
            continue;
        }
        if (stopping_)
            return;
        if (dirty_.load() || held_) {
            const auto due = dueLocked();
            const auto now = std::chrono::steady_clock::now();
            if (now < due) {
                waitingForDue_ = true;
                cv_.wait_until(lock, due);
                waitingForDue_ = false;
                continue;
            }
            busy_ = true;
            const bool hold = holdPush(lock, now);
            busy_ = false;
            if (hold) {
                // Woken by the next change (maybe the response), or pushed once the hold is over.
                if (!dirty_.load())
                    cv_.wait_until(lock, heldUntil_);
                continue;
            }
            held_ = false;
            heldHere_.store(false);
            dirty_.store(false);
            lastPush_ = std::chrono::steady_clock::now();
            busy_ = true;
            lock.unlock();
            push();
            lock.lock();
            busy_ = false;
            continue;
        }
        cv_.wait(lock);
    }
}

void Notifier::push() {
    const auto before = threadCpuTime();
    bool paced = false;
    try {
        paced = pushTraffic_();
    } catch (const std::exception& e) {
        log::info("Store", std::string("snapshot push failed: ") + e.what());
    }
    pacer_.record(paced ? threadCpuTime() - before : std::chrono::nanoseconds::zero());
    if (atRest_ && !dirty_.load()) {
        try {
            atRest_();
        } catch (const std::exception& e) {
            log::info("Store", std::string("releasing the snapshot buffer failed: ") + e.what());
        }
    }
}

bool Notifier::holdPush(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point now) {
    if (!hold_.worthHolding)
        return false;
    if (!held_)
        heldUntil_ = now + hold_.most;
    if (now >= heldUntil_)
        return false;
    if (!dirty_.load())
        return true; // nothing new since the last look
    // Cleared first: a change landing while worthHolding looks wakes the wait that follows.
    dirty_.store(false);
    lock.unlock();
    bool hold = false;
    try {
        hold = hold_.worthHolding();
    } catch (const std::exception& e) {
        log::info("Store", std::string("looking at the changes failed: ") + e.what());
    }
    lock.lock();
    held_ = hold;
    if (!hold)
        dirty_.store(true);
    return hold;
}

} // namespace ostrevo::core

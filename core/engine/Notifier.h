// The one thread that delivers every notification callback, in queue order, with no engine lock held.
#pragma once

#include "engine/PushPacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace ostrevo::core {

class Notifier {
public:
    // A push that would only show exchanges still under way waits for them up to most, while worthHolding
    // says so: a quick exchange then goes in one push with its response rather than two, and a slow one still
    // shows its request once most has passed.
    struct Hold {
        std::function<bool()> worthHolding;
        std::chrono::milliseconds most;
    };

    // pushTraffic builds and delivers one push; it runs on this thread, at most once per interval. It answers
    // whether what it cost sets the interval (PushPacer): a whole list does, a push of changes costs what the
    // traffic brought, so waiting longer after it would only make the next one larger. atRest runs after a
    // push that no change followed while it was built, when the list has stopped changing.
    Notifier(std::function<bool()> pushTraffic, std::chrono::milliseconds interval,
             std::function<void()> atRest = {}, Hold hold = {});
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void post(std::function<void()> task);
    // Called by I/O threads on every change: one atomic exchange while a push is already due. Unwoken, the
    // notifier's thread is not told: the caller hands the change on with handOn once it has made its last.
    void markTrafficDirty(bool wake = true);
    // After changes marked unwoken: with pushHere, a push due now with nothing queued before it is made on
    // the calling thread, so no second thread wakes for it; otherwise (or when it is not due, or held for
    // exchanges under way) the notifier's thread is woken to make it when due. A caller that comesBack
    // hands on again at the time answered, whatever changes by then: a push not due yet, or held for
    // exchanges under way (looked at even without pushHere), waits for that (or for the caller's next change, which ends a hold sooner) rather
    // than for the notifier's thread, which is not woken for it (none: nothing is left to it).
    std::optional<std::chrono::steady_clock::time_point> handOn(bool pushHere, bool comesBack = false);
    // As markTrafficDirty, but no push is made before grace has passed.
    void markTrafficDirtyAfter(std::chrono::milliseconds grace);
    // Blocks until everything queued before the call has been delivered (tests and shutdown).
    void drain();

private:
    void run();
    // Builds and delivers one push, with the lock let go.
    void push();
    // With the lock held: when the next push may be made.
    std::chrono::steady_clock::time_point dueLocked() const;
    // With the lock held: whether the push due now waits for the exchanges in it to end (it may let the lock
    // go while it asks).
    bool holdPush(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point now);

    std::function<bool()> pushTraffic_;
    std::function<void()> atRest_;
    Hold hold_;
    PushPacer pacer_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> dirty_{false};
    bool stopping_ = false;
    // A thread is delivering (a task, a push or the look before it) with the lock let go: handOn leaves the
    // push to the notifier's thread then, and that thread waits for a push handOn makes, so deliveries stay
    // one at a time and in order.
    bool busy_ = false;
    std::chrono::steady_clock::time_point lastPush_{};
    std::chrono::steady_clock::time_point notBefore_{};
    // The notifier's thread sleeps until the push due next, which it then makes: a change handed on meanwhile
    // needs no wake.
    bool waitingForDue_ = false;
    // A push held for exchanges under way, and until when at most; heldHere_: the caller of handOn that held
    // it comes back for it, so the notifier's thread was not woken (read unlocked by handOn's first look).
    bool held_ = false;
    std::atomic<bool> heldHere_{false};
    std::chrono::steady_clock::time_point heldUntil_{};
    std::thread thread_;
};

} // namespace ostrevo::core

#pragma once

#include "Platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

// A Platform::Scheduler a test steps by hand: timers wait until the clock passes them (advance) or the test
// fires the oldest (fireTimer); background work waits until the test runs it, unless it is set to run at
// once; the wall clock stands still between steps.
class ManualScheduler : public Platform::Scheduler {
public:
    struct Timer {
        qint64 dueMs;
        quint64 sequence;
        int delayMs;
        TaskRef task;
        bool hasContext;
        QPointer<const QObject> context;
        std::function<void()> fn;
    };
    struct Job {
        bool hasContext;
        QPointer<const QObject> context;
        std::function<void()> work;
        std::function<void()> done;
    };

    // nowMs() is this plus the time advanced so far.
    quint64 clockStartMs = 0;
    // Background work and its completion run inside background(), on the calling thread.
    bool backgroundRunsAtOnce = false;
    // The delay of every after(), in order.
    std::vector<int> delays;
    // Waiting timers, oldest first, and waiting background jobs, oldest first.
    std::deque<Timer> timers;
    std::deque<Job> jobs;

    TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) override {
        auto task = std::make_shared<Task>();
        delays.push_back(delayMs);
        timers.push_back({elapsedMs_ + delayMs, sequence_++, delayMs, task, context != nullptr,
                          QPointer<const QObject>(context), std::move(fn)});
        return task;
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        Job job{context != nullptr, QPointer<const QObject>(context), std::move(work), std::move(done)};
        if (backgroundRunsAtOnce) {
            run(job);
        } else {
            jobs.push_back(std::move(job));
        }
    }
    quint64 nowMs() const override { return clockStartMs + quint64(elapsedMs_); }
    // Slices run at once, on threads of this scheduler's own.
    QThreadPool& slicePool() override { return *slicePool_; }
    qint64 elapsedMs() const { return elapsedMs_; }
    size_t pending() const { return timers.size(); }

    // Moves the clock on, running every timer that falls due, in due order (then in order of scheduling).
    void advance(qint64 ms) {
        const qint64 target = elapsedMs_ + ms;
        for (int guard = 0; guard < 100000; ++guard) {
            auto next = std::min_element(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) {
                return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.sequence < b.sequence;
            });
            if (next == timers.end() || next->dueMs > target) {
                break;
            }
            Timer timer = std::move(*next);
            timers.erase(next);
            elapsedMs_ = std::max(elapsedMs_, timer.dueMs);
            fire(timer);
        }
        elapsedMs_ = target;
    }
    // Fires the oldest waiting timer whatever its delay; false when none is waiting.
    bool fireTimer() {
        if (timers.empty()) {
            return false;
        }
        Timer timer = std::move(timers.front());
        timers.pop_front();
        fire(timer);
        return true;
    }
    // Timers that are waiting and not cancelled.
    size_t livePending() const {
        return size_t(std::count_if(timers.begin(), timers.end(),
                                    [](const Timer& timer) { return !timer.task->isCancelled(); }));
    }

    // Runs waiting job `index` (0 = oldest) and its completion.
    void runJob(size_t index = 0) {
        Job job = std::move(jobs.at(index));
        jobs.erase(jobs.begin() + std::ptrdiff_t(index));
        run(job);
    }
    // Runs the jobs waiting now (not those they queue), oldest or newest first.
    void runBackground(bool newestFirst = false) {
        std::deque<Job> waiting;
        waiting.swap(jobs);
        if (newestFirst) {
            std::reverse(waiting.begin(), waiting.end());
        }
        for (Job& job : waiting) {
            run(job);
        }
    }
    // Runs jobs until none is waiting, including those they queue, within a bound.
    void runAllJobs() {
        for (int guard = 0; guard < 1000 && !jobs.empty(); ++guard) {
            runJob();
        }
    }
    // Alternates jobs and timers until both are drained, within a bound.
    void drain() {
        for (int guard = 0; guard < 1000; ++guard) {
            runAllJobs();
            if (!fireTimer()) {
                return;
            }
        }
    }

private:
    static void fire(Timer& timer) {
        if (!timer.task->isCancelled() && (!timer.hasContext || timer.context)) {
            timer.fn();
        }
    }
    static void run(Job& job) {
        job.work();
        if (job.done && (!job.hasContext || job.context)) {
            job.done();
        }
    }

    qint64 elapsedMs_ = 0;
    // Held by pointer: tests assign schedulers afresh.
    std::unique_ptr<QThreadPool> slicePool_ = std::make_unique<QThreadPool>();
    quint64 sequence_ = 0;
};

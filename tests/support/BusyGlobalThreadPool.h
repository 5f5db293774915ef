#pragma once

#include "Platform/HandOver.h"

#include <QSemaphore>
#include <QThreadPool>

// Holds every thread of Qt's global pool busy for the object's life, as long work elsewhere in the app may.
// The threads are let go, and waited for, when the object goes, whatever failed meanwhile.
class BusyGlobalThreadPool {
public:
    BusyGlobalThreadPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i) {
            // Announced like the app's own hand-overs: a pool thread left from an earlier test takes the block
            // through Qt's locks, which ThreadSanitizer cannot see.
            Platform::handOver(
                [this] {
                    started_.release();
                    release_.acquire();
                },
                [](auto block) { QThreadPool::globalInstance()->start(std::move(block)); });
        }
    }

    ~BusyGlobalThreadPool() {
        release_.release(threads_);
        QThreadPool::globalInstance()->waitForDone();
    }

    BusyGlobalThreadPool(const BusyGlobalThreadPool&) = delete;
    BusyGlobalThreadPool& operator=(const BusyGlobalThreadPool&) = delete;

    // Whether every pool thread is held; a loaded machine may start them slowly.
    bool everyThreadHeld(int timeoutMs) { return started_.tryAcquire(threads_, timeoutMs); }

private:
    const int threads_;
    QSemaphore started_;
    QSemaphore release_;
};

#include "Platform/ParallelSlices.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <latch>
#include <memory>
#include <vector>

namespace Platform {

void runSlices(QThreadPool& pool, int slices, const std::function<void(int slice)>& work) {
    // A latch of ours rather than Qt's semaphore: its release and acquire are atomics compiled here, which a
    // thread checker sees ordering the slices' writes before the caller's reads.
    std::latch finished(std::max(slices - 1, 0));
    // Owned here, not by the pool, so those not yet started can be taken back.
    std::vector<std::unique_ptr<QRunnable>> others;
    for (int slice = 1; slice < slices; ++slice) {
        others.emplace_back(QRunnable::create([&work, &finished, slice] {
            work(slice);
            finished.count_down();
        }));
        others.back()->setAutoDelete(false);
        pool.start(others.back().get());
    }
    work(0);
    // A caller holding one of pool's threads may hold the one its slices wait for. Any other caller waits:
    // the pool's threads start sooner than the caller could run the slices after its own.
    if (pool.contains(QThread::currentThread())) {
        for (const auto& other : others) {
            if (pool.tryTake(other.get())) {
                other->run();
            }
        }
    }
    finished.wait();
}

int sliceCount(qsizetype count, qsizetype minimumCount) {
    return count < minimumCount ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
}

int runInSlices(QThreadPool& pool, qsizetype count, qsizetype minimumCount,
                const std::function<void(qsizetype first, qsizetype last, int slice)>& work) {
    const int slices = sliceCount(count, minimumCount);
    const qsizetype step = (count + slices - 1) / std::max(slices, 1);
    runSlices(pool, slices, [&](int slice) {
        work(std::min(count, slice * step), std::min(count, (slice + 1) * step), slice);
    });
    return slices;
}

} // namespace Platform

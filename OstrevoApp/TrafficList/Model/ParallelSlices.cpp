#include "TrafficList/Model/ParallelSlices.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

int sliceCount(qsizetype count, qsizetype minimumCount) {
    return count < minimumCount ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
}

int runInSlices(QThreadPool& pool, qsizetype count, qsizetype minimumCount,
                const std::function<void(qsizetype first, qsizetype last, int slice)>& work) {
    const int slices = sliceCount(count, minimumCount);
    const qsizetype step = (count + slices - 1) / std::max(slices, 1);
    QSemaphore finished;
    for (int slice = 1; slice < slices; ++slice) {
        pool.start([&, slice] {
            work(std::min(count, slice * step), std::min(count, (slice + 1) * step), slice);
            finished.release();
        });
    }
    work(0, std::min(count, step), 0);
    finished.acquire(slices - 1);
    return slices;
}

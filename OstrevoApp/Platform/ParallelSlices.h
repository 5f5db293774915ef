#pragma once

#include <QtGlobal>

#include <functional>

class QThreadPool;

namespace Platform {

// Runs work(slice) for each slice of [0, slices) at once: the calling thread does slice 0 and pool's threads
// the others, and it returns when all are done. A caller that is itself one of pool's threads takes back
// the slices no thread has started once it is done with its own and runs them, so it finishes even when
// every other thread is busy, instead of waiting on a queue it holds up.
void runSlices(QThreadPool& pool, int slices, const std::function<void(int slice)>& work);
// Runs work(first, last, slice) over [0, count) in up to eight slices at once (runSlices). Below
// minimumCount (or on one core) the caller does it all as one slice. For read-only passes over long row
// lists; work must not touch Qt objects of the calling thread.
int runInSlices(QThreadPool& pool, qsizetype count, qsizetype minimumCount,
                const std::function<void(qsizetype first, qsizetype last, int slice)>& work);
// The number of slices runInSlices would use for that count.
int sliceCount(qsizetype count, qsizetype minimumCount);

} // namespace Platform

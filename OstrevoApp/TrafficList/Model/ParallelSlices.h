#pragma once

#include <QtGlobal>

#include <functional>

class QThreadPool;

// Runs work(first, last, slice) over [0, count) in up to eight slices at once, the calling thread doing the
// first and pool's threads the others, and returns when all are done. Below minimumCount (or on one core) the
// caller does it all as one slice. For read-only passes over long row lists; work must not touch Qt objects
// of the calling thread.
int runInSlices(QThreadPool& pool, qsizetype count, qsizetype minimumCount,
                const std::function<void(qsizetype first, qsizetype last, int slice)>& work);
// The number of slices runInSlices would use for that count.
int sliceCount(qsizetype count, qsizetype minimumCount);

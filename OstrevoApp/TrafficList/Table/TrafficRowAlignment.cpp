#include "TrafficList/Table/TrafficRowAlignment.h"

#include "Platform/ParallelSlices.h"
#include "Traffic/TrafficListChanges.h"
#include "TrafficList/Model/MemoryPrefetch.h"
#include "TrafficList/Model/TrafficColumns.h"

#include <atomic>
#include <vector>

namespace {

// Lists shorter than this are compared on the main thread alone.
constexpr qsizetype parallelCompareRows = 8192;

// The strings a row comparison reads.
inline void prefetchRowTexts(const TrafficHead& entry) {
    if (entry.response) {
        MemoryPrefetch::request(entry.response->statusText.constData());
    }
    if (entry.appName) {
        MemoryPrefetch::request(entry.appName->constData());
    }
}

} // namespace

TrafficRowAlignment alignTrafficRows(const TrafficEntryList& shown, const TrafficEntryList& next,
                                     QThreadPool& pool) {
    const qsizetype common = std::min(shown.size(), next.size());
    TrafficRowAlignment alignment;
    // Rows held in the very same chunks hold the very same entries, and so do the rows a chunk copied for a
    // change kept in place: only the rows after them are compared.
    const qsizetype same = std::min(common, sameLeadingTrafficRows(shown, next));
    if (same == common) {
        alignment.kept = common;
        return alignment;
    }
    // A slice stops at its first row holding another exchange, or once an earlier slice has found one (its
    // rows are rebuilt anyway); the slices before the first such row compare every row, so the rows changed
    // above it are all known.
    const qsizetype compared = common - same;
    std::vector<std::vector<int>> changedBySlice(size_t(Platform::sliceCount(compared, parallelCompareRows)));
    std::atomic<qsizetype> firstMisaligned{common};
    Platform::runInSlices(pool, compared, parallelCompareRows, [&](qsizetype from, qsizetype to, int slice) {
        const qsizetype first = same + from;
        const qsizetype last = same + to;
        auto shownAt = shown.cbegin() + first;
        auto nextAt = next.cbegin() + first;
        auto shownAhead = shownAt + MemoryPrefetch::distance;
        auto nextAhead = nextAt + MemoryPrefetch::distance;
        for (qsizetype i = first; i < last; ++i, ++shownAt, ++nextAt, ++shownAhead, ++nextAhead) {
            if (i + MemoryPrefetch::distance < last) {
                prefetchRowTexts(*shownAhead);
                prefetchRowTexts(*nextAhead);
            }
            if ((i & 1023) == 0 && firstMisaligned.load(std::memory_order_relaxed) < first) {
                return;
            }
            if (shownAt->id != nextAt->id) {
                qsizetype seen = firstMisaligned.load(std::memory_order_relaxed);
                while (i < seen &&
                       !firstMisaligned.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
                return;
            }
            if (!trafficRowsLookSame(*shownAt, *nextAt)) {
                changedBySlice[size_t(slice)].push_back(int(i));
            }
        }
    });
    alignment.kept = firstMisaligned.load();
    for (const std::vector<int>& rows : changedBySlice) {
        for (int row : rows) {
            if (row < alignment.kept) {
                alignment.changed.insert(row);
            }
        }
    }
    return alignment;
}

QList<EntryId> entryIdsFrom(const TrafficEntryList& entries, int first, int last) {
    const qsizetype end = last < 0 ? entries.size() : std::min<qsizetype>(last, entries.size());
    QList<EntryId> ids;
    ids.reserve(std::max<qsizetype>(0, end - first));
    for (auto it = entries.cbegin() + first; it < entries.cbegin() + end; ++it) {
        ids.append(it->id);
    }
    return ids;
}

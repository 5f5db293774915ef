#pragma once

#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"

#include <QList>
#include <QStringList>

#include <optional>

#include <set>

// How a new row list lines up with the one shown: the rows before kept hold the same exchanges in both;
// changed are those among them whose exchange looks different.
class QThreadPool;

struct TrafficRowAlignment {
    qsizetype kept = 0;
    std::set<int> changed;
};

// Compares the rows both lists hold at the same index, up to the first one holding another exchange; the
// leading rows both hold unchanged in place (sameLeadingTrafficRows) are skipped. Read only over both lists,
// so a long list is compared in slices at once, on pool's threads.
TrafficRowAlignment alignTrafficRows(const TrafficEntryList& shown, const TrafficEntryList& next,
                                     QThreadPool& pool);

// The ids of the entries from first on, and before last when it is given.
QList<EntryId> entryIdsFrom(const TrafficEntryList& entries, int first, int last = -1);

// Position of the one id the new list adds to the old, keeping the others' order; none otherwise.
template <typename Id>
std::optional<int> singleInsertionIndex(const QList<Id>& oldIds, const QList<Id>& newIds) {
    if (newIds.size() != oldIds.size() + 1) {
        return std::nullopt;
    }
    qsizetype cursor = 0;
    std::optional<int> inserted;
    for (qsizetype i = 0; i < newIds.size(); ++i) {
        if (cursor < oldIds.size() && newIds[i] == oldIds[cursor]) {
            ++cursor;
            continue;
        }
        if (inserted) {
            return std::nullopt;
        }
        inserted = int(i);
    }
    return inserted;
}

// Position of the one id the new list lacks, the others in order; none otherwise.
template <typename Id>
std::optional<int> singleRemovalIndex(const QList<Id>& oldIds, const QList<Id>& newIds) {
    if (oldIds.size() != newIds.size() + 1) {
        return std::nullopt;
    }
    if (newIds.isEmpty()) {
        return 0;
    }
    qsizetype k = 0;
    while (k < newIds.size() && oldIds[k] == newIds[k]) {
        ++k;
    }
    for (qsizetype i = k + 1; i < oldIds.size(); ++i) {
        if (oldIds[i] != newIds[i - 1]) {
            return std::nullopt;
        }
    }
    return int(k);
}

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

// Compares the rows both lists hold at the same index, up to the first one holding another exchange. Read
// only over both lists, so a long list is compared in slices at once, on pool's threads.
TrafficRowAlignment alignTrafficRows(const TrafficEntryList& shown, const TrafficEntryList& next,
                                     QThreadPool& pool);

// The ids of the entries from first on, and before last when it is given.
QStringList entryIdsFrom(const TrafficEntryList& entries, int first, int last = -1);
// Position of the one id the new list adds to the old, keeping the others' order; none otherwise.
std::optional<int> singleInsertionIndex(const QStringList& oldIds, const QStringList& newIds);
// Position of the one id the new list lacks, the others in order; none otherwise.
std::optional<int> singleRemovalIndex(const QStringList& oldIds, const QStringList& newIds);

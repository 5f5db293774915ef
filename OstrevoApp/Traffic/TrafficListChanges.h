#pragma once

#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficRow.h"

#include <optional>
#include <vector>

// The rows only one of two lists holds, found by their chunks: the chunks both share are skipped, and so are
// the rows unchanged in place at both ends of those that differ, so this costs what changed, not the list. A
// row both hold unchanged (its chunk copied on write) is in neither; a row changed in place is its old
// version removed and its new one added. Rows are in the order of their list.
struct TrafficListChanges {
    std::vector<TrafficRow> removed;
    std::vector<TrafficRow> added;
    qsizetype size() const { return qsizetype(removed.size() + added.size()); }
};

TrafficListChanges changedTrafficRows(const TrafficEntryList& before, const TrafficEntryList& after);
// The same, or nothing when the chunks only one list holds have more than maxRows rows (found before any row
// is read): the caller then goes through the whole list instead, off the main thread.
std::optional<TrafficListChanges> changedTrafficRows(const TrafficEntryList& before,
                                                     const TrafficEntryList& after, qsizetype maxRows);

// Tells the change finder on this thread what changed from before to after, as the one who changed the list
// knows it (the same answer it would find), so that none of the views asking next reads a copied chunk row by
// row. sameLeading: the leading rows both hold unchanged at the same index.
void rememberTrafficChanges(const TrafficEntryList& before, const TrafficEntryList& after,
                            TrafficListChanges changes, qsizetype sameLeading);

// The number of leading rows both lists hold unchanged at the same index, found without reading a row: the
// rows of the chunks both share at the start, and past them what the last change finding on this thread
// learnt of these very chunks (a chunk copied for a row added at its end holds its other rows in place).
qsizetype sameLeadingTrafficRows(const TrafficEntryList& a, const TrafficEntryList& b);

// The number of trailing entries both lists hold in the very same chunks: those are the same entries.
qsizetype sharedTrafficSuffix(const TrafficEntryList& a, const TrafficEntryList& b);

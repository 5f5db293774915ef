#pragma once

#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficListChanges.h"
#include "Traffic/TrafficRow.h"
#include "TrafficList/Model/TrafficColumns.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Capture order, or sorted on one column in one direction.
struct TrafficListSortMode {
    enum class Kind { sorted, captureOrder };

    Kind kind = Kind::captureOrder;
    TrafficColumn column = TrafficColumn::time; // meaningful when sorted
    bool ascending = true;                                      // meaningful when sorted

    static TrafficListSortMode captureOrder() { return {}; }
    static TrafficListSortMode sorted(TrafficColumn column, bool ascending) {
        return {Kind::sorted, column, ascending};
    }
    bool isCaptureOrder() const { return kind == Kind::captureOrder; }

    // Column and direction count only when both are sorted.
    bool operator==(const TrafficListSortMode& other) const {
        if (kind != other.kind) {
            return false;
        }
        return kind == Kind::captureOrder || (column == other.column && ascending == other.ascending);
    }
};

// The id order last produced by sortedEntries, so an unchanged list or one added exchange avoids a full sort.
struct TrafficListSortCacheState {
    QList<EntryId> ids;
    TrafficColumn column = TrafficColumn::time;
    bool ascending = true;

    bool operator==(const TrafficListSortCacheState& other) const = default;
};

// -1 when a goes before b, 0 when they tie (only for identical ids), +1 when b goes first, in the order of the
// column's sort key (a column without one leaves every row tied). Ties in the column are broken by id, and the
// direction applies to the tie-break too.
int compareEntries(const TrafficHead& a, const TrafficHead& b, TrafficColumn column, bool ascending);

// The entries in display order. The cache is read and replaced; captureOrder empties it.
TrafficEntryList sortedEntries(const TrafficEntryList& entries, const TrafficListSortMode& mode,
                               std::optional<TrafficListSortCacheState>& cache);

// The order a sorted list keeps: compareEntries on one column and direction, or a stand-in (tests count its
// calls).
using TrafficRowOrder = std::function<int(const TrafficHead& a, const TrafficHead& b)>;
TrafficRowOrder trafficRowOrder(const TrafficListSortMode& mode);

// Takes the changes into sorted, which holds the rows of the list before in order's order: each removed
// row is found and each added row placed by binary search. False (sorted then half done) when a removed row
// is not where the order puts it: the list must be sorted whole.
bool placeChangedRows(TrafficEntryList& sorted, const TrafficListChanges& changes,
                      const TrafficRowOrder& order);

// The entries in the mode's order, the whole list sorted; nothing once cancelled is set (checked as it goes).
std::optional<TrafficEntryList> sortedWhole(const TrafficEntryList& entries, const TrafficListSortMode& mode,
                                            const std::atomic<bool>& cancelled);

Q_DECLARE_METATYPE(TrafficListSortMode)

#pragma once

#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficRow.h"
#include "TrafficList/Model/TrafficColumns.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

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
    QStringList ids;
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

Q_DECLARE_METATYPE(TrafficListSortMode)

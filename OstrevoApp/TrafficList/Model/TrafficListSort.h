#pragma once

#include "Traffic/TrafficEntryList.h"
#include "Traffic/TrafficRow.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// The sortable columns of the traffic table; the raw values are the column identifiers.
enum class TrafficListSortColumn { status, method, client, code, time };

QString trafficListSortColumnRawValue(TrafficListSortColumn column);
// Exactly the five raw values, case-sensitive; nothing for any other text.
std::optional<TrafficListSortColumn> trafficListSortColumnFromRawValue(const QString& rawValue);

// Capture order, or sorted on one column in one direction.
struct TrafficListSortMode {
    enum class Kind { sorted, captureOrder };

    Kind kind = Kind::captureOrder;
    TrafficListSortColumn column = TrafficListSortColumn::time; // meaningful when sorted
    bool ascending = true;                                      // meaningful when sorted

    static TrafficListSortMode captureOrder() { return {}; }
    static TrafficListSortMode sorted(TrafficListSortColumn column, bool ascending) {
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
    TrafficListSortColumn column = TrafficListSortColumn::time;
    bool ascending = true;

    bool operator==(const TrafficListSortCacheState& other) const = default;
};

// -1 when a goes before b, 0 when they tie (only for identical ids), +1 when b goes first. Ties in the column
// are broken by id, and the direction applies to the tie-break too.
int compareEntries(const TrafficHead& a, const TrafficHead& b, TrafficListSortColumn column, bool ascending);

// The entries in display order. The cache is read and replaced; captureOrder empties it.
TrafficEntryList sortedEntries(const TrafficEntryList& entries, const TrafficListSortMode& mode,
                               std::optional<TrafficListSortCacheState>& cache);

Q_DECLARE_METATYPE(TrafficListSortMode)

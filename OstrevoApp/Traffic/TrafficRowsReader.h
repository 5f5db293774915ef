#pragma once

#include "Traffic/TrafficEntryList.h"

#include <QByteArrayView>

#include <optional>

// Reads the core's whole list in its rows form (ostrevo_core.h: a record per entry, its number, size and
// JSON) into the captured list's rows, straight into the list's chunks. A held row of the same id read from
// the very same bytes is taken again as it is (an entry version's JSON never changes, and the held row is
// already merged); only the other entries are read, each merged with the held row of its id
// (TrafficRow::merged). The work is split into parts on threads of their own when the list is long.
class TrafficRowsReader {
public:
    struct Result {
        TrafficEntryList rows; // ascending by request time
        qsizetype reused = 0;  // rows taken from held
        qsizetype read = 0;    // rows read from their JSON
    };

    // All or nothing: nullopt when a record or an entry cannot be read. When every record is the held row at
    // its place, rows is held itself.
    static std::optional<Result> read(QByteArrayView payload, const TrafficEntryList& held);
};

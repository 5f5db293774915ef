#pragma once

#include "Traffic/TrafficEntryList.h"

#include <QByteArrayView>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class QThreadPool;

// Reads the core's whole list in its rows form (ostrevo_core.h: a record per entry, its number, key, size and
// row text) into the captured list's rows, straight into the list's chunks. A held row of the same id and key
// is taken again as it is (an entry version's JSON never changes, and the held row is already merged), and
// the core leaves out the text of those it was told are held; only the other entries are read, each merged
// with the held row of its id (TrafficRow::merged). When the list is long the work is split into slices on
// the pool handed in (Platform::runSlices), the calling thread doing its share.
class TrafficRowsReader {
public:
    struct Result {
        TrafficEntryList rows; // ascending by request time
        qsizetype reused = 0;  // rows taken from held
        qsizetype read = 0;    // rows read from their JSON
    };

    // All or nothing: nullopt when a record or an entry cannot be read. When every record is the held row at
    // its place, rows is held itself.
    // leftOutUnknown: set when a record without its text is no row held (two texts sharing a key); reading in
    // full then gives the list.
    // stop: once raised (any thread), the read ends at its next row with nullopt.
    static std::optional<Result> read(QByteArrayView payload, const TrafficEntryList& held, QThreadPool& pool,
                                      bool* leftOutUnknown = nullptr,
                                      const std::atomic<bool>* stop = nullptr);
    // The keys of the held rows read from the core's text, for the core to leave their text out.
    static std::vector<std::uint64_t> heldKeys(const TrafficEntryList& held);
    // Whether a JSON array of entries (a whole list as pushes carry it) holds exactly the versions of the
    // held rows, in their order. Told from the texts' keys without reading them, so a whole list that follows
    // a read of the same list costs a pass over its bytes, not a decode.
    static bool repeatsHeld(QByteArrayView array, const TrafficEntryList& held, QThreadPool& pool);
};

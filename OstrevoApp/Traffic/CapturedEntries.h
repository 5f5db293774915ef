#pragma once

#include "Traffic/RowTimestampIndex.h"
#include "Traffic/TrafficEntryList.h"

#include <QHash>
#include <QList>
#include <QString>

// The captured list as the snapshot queue keeps it: entries ascending by request time, each found by its id
// without a walk of the list, so applying a push of changes costs what the push carries: the list is chunked,
// and only the chunks a change touches are copied while the main thread shares the last list. Not
// thread-safe: one queue owns it.
class CapturedEntries {
public:
    const TrafficEntryList& list() const { return list_; }
    // The list becomes exactly these entries (already in order).
    void replace(TrafficEntryList entries);
    void clear();
    // Drops the entries of these ids; true when one was held.
    bool remove(const QList<QString>& ids);
    // Adds each row at its place by request time, or merges it into the one held with its id
    // (TrafficRow::merged: what the held copy has more of stays). onlyKnown: rows of ids not held are
    // left out. True when the list changed.
    bool upsert(const QList<TrafficRow>& rows, bool onlyKnown);
    // Where the entry of this id is in the list; -1 when it is not held. Found by its time, not by a walk.
    qsizetype indexOf(const EntryId& id) const;
    // Every incoming row read from the very same text as the held one at its place: merging would give the
    // held list.
    bool holdsSameVersions(const QList<TrafficRow>& incoming) const;

    // The captured list after a snapshot: incoming rows, each merged with the stored one of its id (responses
    // and marks it already had are kept; of repeated ids the later one), ascending by request time.
    static QList<TrafficRow> mergeSnapshot(const QList<TrafficRow>& incoming, const TrafficEntryList& stored);

private:
    static bool sameIdsAndTimes(const TrafficEntryList& a, const TrafficEntryList& b);
    void insertInOrder(TrafficRow entry);
    // Builds the index when a replacement left it behind the list.
    void reindex() const;

    TrafficEntryList list_;
    // Built when first needed after a replacement: a whole read reaches the views without waiting for it.
    mutable RowTimestampIndex timestampById_;
    mutable bool indexStale_ = false;
};

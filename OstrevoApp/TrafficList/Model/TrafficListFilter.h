#pragma once

#include "CoreClient/PinnedPattern.h"
#include "Navigation/NavigationManager.h"
#include "Sidebar/AppGroupFilter.h"
#include "Sidebar/FilterManager.h"
#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficEntryList.h"
#include "TrafficList/Model/TrafficListSort.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

// What narrows the traffic list in the application, beside the core's own filter: the rail section, the
// filter bar's type, the sidebar's pinned choice, the app group and the search text.
struct TrafficListFilter {
    TrafficRailSection section = TrafficRailSection::all;
    FilterManager::FilterType type = FilterManager::FilterType::all;
    bool showAllEntries = true;
    QList<PinnedPattern> pinnedPatterns;
    std::optional<PinnedPattern> selectedPattern;
    std::optional<QSet<QString>> selectedPinnedGroup;
    std::optional<AppGroupFilter> appGroup;
    QString searchText;
    // Whether HTTPS to the host is decrypted; asked in the SSL section only.
    std::function<bool(const QString& host)> isIntercepted;

    // Whether both keep the same entries, the interception test aside (its owner says when that changes).
    bool testsAlike(const TrafficListFilter& other) const;
};

// What a filter kept of each chunk of the last list it was given. A list shares its unchanged chunks with the
// one before, so a pass tests only the chunks a push changed and joins the rest as they were: a push of k
// entries costs about k tests, and the filtered list shares its chunks too. Kept while the filter tests
// alike; forget() when what it cannot compare (the interception rules) changes.
class TrafficListFilterCache {
public:
    void forget();
    // The entries in chunks this cache has not tested.
    qsizetype unknownRows(const TrafficEntryList& entries) const;

    // What the filter kept of one chunk.
    struct Kept {
        TrafficEntryList::ChunkPtr source; // held, so its address names these entries only
        TrafficEntryList::ChunkPtr kept;
        bool anyUnsearched = false; // some entry passed all but the search
    };

private:
    friend TrafficEntryList filterTrafficEntries(const TrafficEntryList&, const TrafficListFilter&,
                                                 TrafficListFilterCache*, bool*);
    friend std::optional<TrafficEntryList>
    filterTrafficEntriesInSlices(const TrafficEntryList&, const TrafficListFilter&, TrafficListFilterCache&,
                                 bool*, const std::atomic<bool>&, QThreadPool&);
    // The chunks that differ from those of the list last filtered, where both lists keep the same chunks in
    // place at either end: a push changes a few chunks at the end, so only those are looked at (the shared
    // ends found by whole groups of chunks).
    struct Middle {
        std::size_t head = 0;
        std::size_t tail = 0;
    };
    Middle middleOf(const TrafficEntryList& entries) const;

    // Takes kept_ as a whole pass made it, counting what the counts below say.
    void adopt(std::vector<Kept> kept);
    // Adds or takes away one chunk's share of the counts below.
    void count(const Kept& kept, int sign);

    std::optional<TrafficListFilter> filter_;
    // The list last filtered, and what the filter kept of each of its chunks, in its order.
    TrafficEntryList sources_;
    std::vector<Kept> kept_;
    // Of kept_, the chunks that dropped an entry and those with an entry the search alone hid: kept as the
    // chunks change, so a push does not read a record per chunk of the whole list.
    std::size_t droppingChunks_ = 0;
    std::size_t unsearchedChunks_ = 0;
};

// The entries the filter keeps, in their order. The session section lists no traffic; its caller keeps
// what it shows. anyUnsearched tells whether some entry passes all but the search text (so an empty list
// says the search hid every row without a second pass).
TrafficEntryList filterTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      TrafficListFilterCache* cache = nullptr, bool* anyUnsearched = nullptr);

// The same over the whole list at once, off the main thread: its chunks tested in slices on pool, the cache
// made afresh. Nothing once cancelled is set (checked chunk by chunk). The
// filter's isIntercepted must be safe to call on any thread.
std::optional<TrafficEntryList>
filterTrafficEntriesInSlices(const TrafficEntryList& entries, const TrafficListFilter& filter,
                             TrafficListFilterCache& cache, bool* anyUnsearched,
                             const std::atomic<bool>& cancelled, QThreadPool& pool);

// The rows of the list: the entries the filter keeps, in display order. The cache is read and replaced as
// by sortedEntries.
TrafficEntryList listedTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      const TrafficListSortMode& mode,
                                      std::optional<TrafficListSortCacheState>& sortCache,
                                      TrafficListFilterCache* filterCache = nullptr);

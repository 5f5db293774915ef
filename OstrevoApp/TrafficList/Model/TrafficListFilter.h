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

#include <functional>
#include <optional>
#include <unordered_map>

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
// entries costs about k tests, and the filtered list shares its chunks too. Kept while the filter tests alike;
// forget() when what it cannot compare (the interception rules) changes.
class TrafficListFilterCache {
public:
    void forget();

private:
    friend TrafficEntryList filterTrafficEntries(const TrafficEntryList&, const TrafficListFilter&,
                                                 TrafficListFilterCache*);
    struct Kept {
        TrafficEntryList::ChunkPtr source; // held, so its address names these entries only
        TrafficEntryList::ChunkPtr kept;
    };
    std::optional<TrafficListFilter> filter_;
    std::unordered_map<const TrafficEntryList::Chunk*, Kept> kept_;
};

// The entries the filter keeps, in their order. The session section lists no traffic; its caller keeps
// what it shows.
TrafficEntryList filterTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      TrafficListFilterCache* cache = nullptr);

// The rows of the list: the entries the filter keeps, in display order. The cache is read and replaced as
// by sortedEntries.
TrafficEntryList listedTrafficEntries(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                      const TrafficListSortMode& mode,
                                      std::optional<TrafficListSortCacheState>& sortCache,
                                      TrafficListFilterCache* filterCache = nullptr);

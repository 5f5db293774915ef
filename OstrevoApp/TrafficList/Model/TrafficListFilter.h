#pragma once

#include "CoreClient/PinnedPattern.h"
#include "Navigation/NavigationManager.h"
#include "Sidebar/AppGroupFilter.h"
#include "Sidebar/FilterManager.h"
#include "Traffic/TrafficEntry.h"
#include "TrafficList/Model/TrafficListSort.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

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
};

// The entries the filter keeps, in their order. The session section lists no traffic; its caller keeps
// what it shows.
QList<TrafficEntry> filterTrafficEntries(const QList<TrafficEntry>& entries, const TrafficListFilter& filter);

// The rows of the list: the entries the filter keeps, in display order. The cache is read and replaced as
// by sortedEntries.
QList<TrafficEntry> listedTrafficEntries(const QList<TrafficEntry>& entries, const TrafficListFilter& filter,
                                         const TrafficListSortMode& mode,
                                         std::optional<TrafficListSortCacheState>& sortCache);

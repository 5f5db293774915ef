#include "TrafficList/Model/TrafficListFilter.h"

#include "Traffic/TrafficEntryDisplay.h"
#include "Traffic/TrafficFeed.h"
#include "TrafficList/Model/TrafficSearch.h"

#include <vector>

namespace {

// Snapshot entries and their texts lie scattered on the heap; a search over 100,000 of them waits on memory
// more than it computes, so the texts a few entries ahead are requested early.
constexpr qsizetype prefetchDistance = 16;

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

bool passesFilterType(const TrafficEntry& entry, FilterManager::FilterType type) {
    switch (type) {
    case FilterManager::FilterType::all:
        return true;
    case FilterManager::FilterType::restAPI:
        return isRestApi(entry);
    case FilterManager::FilterType::graphQL:
        return isGraphQL(entry);
    case FilterManager::FilterType::incomplete:
        return !entry.response;
    case FilterManager::FilterType::errors:
        return !entry.breakpointUserAbort && entry.response && entry.response->statusCode >= 400;
    }
    return true;
}

// The filter with what it reads per entry worked out once.
class EntryTest {
public:
    explicit EntryTest(const TrafficListFilter& filter)
        : filter_(filter), search_(trafficSearchTokens(filter.searchText)),
          sslOnly_(filter.section == TrafficRailSection::sslProxying),
          narrowToGroup_(filter.selectedPinnedGroup && !filter.selectedPinnedGroup->isEmpty() &&
                         !filter.showAllEntries),
          appName_(filter.appGroup ? filter.appGroup->appName.toLower() : QString()) {
        // Local (imported or replayed) entries were never filtered by the core; while only pinned traffic
        // is shown they need one of these hosts.
        if (filter.showAllEntries) {
            return;
        }
        if (filter.selectedPattern) {
            pinnedHosts_.insert(filter.selectedPattern->domain);
        } else if (filter.selectedPinnedGroup && !filter.selectedPinnedGroup->isEmpty()) {
            pinnedHosts_ = *filter.selectedPinnedGroup;
        } else {
            for (const PinnedPattern& pattern : filter.pinnedPatterns) {
                pinnedHosts_.insert(pattern.domain);
            }
        }
    }

    bool searching() const { return !search_.isEmpty(); }

    // Every stage keeps the order of its input and looks at one entry at a time, so one test does them all.
    bool keeps(const TrafficEntry& entry) const {
        if (!passesFilterType(entry, filter_.type)) {
            return false;
        }
        if (sslOnly_ && !(entry.scheme.toLower() == QLatin1String("https") && filter_.isIntercepted &&
                          filter_.isIntercepted(entry.host))) {
            return false;
        }
        if (!filter_.showAllEntries && TrafficFeed::isLocalEntry(entry) &&
            !pinnedHosts_.contains(entry.host)) {
            return false;
        }
        if (filter_.appGroup) {
            if (entry.clientName().toLower() != appName_) {
                return false;
            }
            if (filter_.appGroup->host && entry.host != *filter_.appGroup->host) {
                return false;
            }
        }
        if (narrowToGroup_ && !filter_.selectedPinnedGroup->contains(entry.host)) {
            return false;
        }
        return search_.matches(entry);
    }

private:
    const TrafficListFilter& filter_;
    TrafficSearchQuery search_;
    bool sslOnly_;
    bool narrowToGroup_;
    QString appName_;
    QSet<QString> pinnedHosts_;
};

} // namespace

QList<TrafficEntry> filterTrafficEntries(const QList<TrafficEntry>& entries,
                                         const TrafficListFilter& filter) {
    // The pinned section without any pattern shows nothing.
    if (filter.section == TrafficRailSection::pinned && filter.pinnedPatterns.isEmpty()) {
        return {};
    }
    const EntryTest test(filter);
    std::vector<qsizetype> kept;
    kept.reserve(size_t(entries.size()));
    const bool searching = test.searching();
    const qsizetype n = entries.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (searching && i + prefetchDistance < n) {
            const TrafficEntry& ahead = entries[i + prefetchDistance];
            prefetch(ahead.host.constData());
            prefetch(ahead.request.url.constData());
        }
        if (test.keeps(entries[i])) {
            kept.push_back(i);
        }
    }
    if (qsizetype(kept.size()) == n) {
        return entries; // nothing dropped: share the list instead of copying it
    }
    QList<TrafficEntry> filtered;
    filtered.reserve(qsizetype(kept.size()));
    for (qsizetype i : kept) {
        filtered.append(entries[i]);
    }
    return filtered;
}

QList<TrafficEntry> listedTrafficEntries(const QList<TrafficEntry>& entries, const TrafficListFilter& filter,
                                         const TrafficListSortMode& mode,
                                         std::optional<TrafficListSortCacheState>& sortCache) {
    return sortedEntries(filterTrafficEntries(entries, filter), mode, sortCache);
}

// The filter, search and row pass of TrafficListViewModel, and the sort toggle of the column headers.

#include "TrafficList/Model/TrafficListViewModel.h"

#include "Certificates/SslMitmRulesManager.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/ParallelSlices.h"
#include "TrafficList/Model/TrafficRow.h"
#include "TrafficList/Model/TrafficSearch.h"

#include <QThreadPool>

#include <atomic>
#include <vector>

namespace {

// The list a pass replaces may hold the last reference to a whole snapshot; freeing 100,000 entries is left
// to a worker so the main thread is not held up by it. Entries are implicitly shared, so this is safe.
void releaseInBackground(QList<TrafficEntry>&& list) {
    if (list.isEmpty()) {
        return;
    }
    QThreadPool::globalInstance()->start(
        [list = std::move(list)]() mutable { QList<TrafficEntry>().swap(list); }, -1);
}

// Snapshot entries and their texts lie scattered on the heap; a pass over 100,000 of them waits on memory
// more than it computes, so the texts a few entries ahead are requested early.
constexpr qsizetype prefetchDistance = 16;

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

// Lists shorter than this are compared on the main thread alone.
constexpr qsizetype parallelCompareRows = 8192;

// The strings a row comparison reads.
inline void prefetchRowTexts(const TrafficEntry& entry) {
    prefetch(entry.id.constData());
    if (entry.response) {
        prefetch(entry.response->statusText.constData());
    }
    if (entry.appName) {
        prefetch(entry.appName->constData());
    }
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

} // namespace

void TrafficListViewModel::applyFilteredEntries(const QList<TrafficEntry>& entries) {
    const TrafficRailSection section = services_.navigation.trafficRailSection();
    if (section == TrafficRailSection::session) {
        return;
    }
    const QList<PinnedPattern>& pinned = services_.pins.pinnedPatterns();
    const FilterManager::FilterType filterType = services_.filters.filterType();
    const std::optional<AppGroupFilter>& appGroup = services_.filters.appGroupFilter();
    const TrafficSearchQuery search(trafficSearchTokens(searchText_));

    // Pinned pattern section without any pattern shows nothing.
    const bool emptyPinnedSection = section == TrafficRailSection::pinned && pinned.isEmpty();
    const SslMitmRulesManager* ssl =
        section == TrafficRailSection::sslProxying ? &services_.interception : nullptr;

    // Hosts a local (imported or replayed) entry must have when only pinned traffic is shown; the core never
    // filtered those entries.
    const bool showAllEntries = services_.selection.showAllEntries();
    const std::optional<PinnedPattern>& selectedPattern = services_.selection.selectedPattern();
    const std::optional<QSet<QString>>& selectedPinnedGroup = services_.selection.selectedPinnedGroup();
    QSet<QString> pinnedHosts;
    if (!showAllEntries) {
        if (selectedPattern) {
            pinnedHosts.insert(selectedPattern->domain);
        } else if (selectedPinnedGroup && !selectedPinnedGroup->isEmpty()) {
            pinnedHosts = *selectedPinnedGroup;
        } else {
            for (const PinnedPattern& pattern : pinned) {
                pinnedHosts.insert(pattern.domain);
            }
        }
    }
    const bool narrowToGroup = selectedPinnedGroup && !selectedPinnedGroup->isEmpty() && !showAllEntries;
    const QString appName = appGroup ? appGroup->appName.toLower() : QString();

    // Every stage keeps the order of its input and looks at one entry at a time, so one pass does them all.
    auto keep = [&](const TrafficEntry& entry) {
        if (!passesFilterType(entry, filterType)) {
            return false;
        }
        if (ssl && !(entry.scheme.toLower() == QLatin1String("https") && ssl->isSslMitmEnabled(entry.host))) {
            return false;
        }
        if (!showAllEntries && TrafficFeed::isLocalEntry(entry) && !pinnedHosts.contains(entry.host)) {
            return false;
        }
        if (appGroup) {
            if (entry.clientName().toLower() != appName) {
                return false;
            }
            if (appGroup->host && entry.host != *appGroup->host) {
                return false;
            }
        }
        if (narrowToGroup && !selectedPinnedGroup->contains(entry.host)) {
            return false;
        }
        return search.matches(entry);
    };

    QList<TrafficEntry> filtered;
    if (!emptyPinnedSection) {
        std::vector<qsizetype> kept;
        kept.reserve(entries.size());
        const bool searching = !search.isEmpty();
        const qsizetype n = entries.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (searching && i + prefetchDistance < n) {
                const TrafficEntry& ahead = entries[i + prefetchDistance];
                prefetch(ahead.host.constData());
                prefetch(ahead.request.url.constData());
            }
            if (keep(entries[i])) {
                kept.push_back(i);
            }
        }
        if (static_cast<qsizetype>(kept.size()) == entries.size()) {
            filtered = entries; // nothing dropped: share the list instead of copying it
        } else {
            filtered.reserve(static_cast<qsizetype>(kept.size()));
            for (qsizetype i : kept) {
                filtered.append(entries[i]);
            }
        }
    }

    const QList<TrafficEntry> sorted = sortedEntries(filtered, listSortMode_, sortCache_);

    // A selection the user has just made survives until the table has shown it, even while filtered out.
    if (!pendingUserSelectedEntryId_) {
        if (filtered.isEmpty()) {
            if (selectedEntry_) {
                setSelectedEntry(std::nullopt);
            }
        } else if (selectedEntry_) {
            const QString& id = selectedEntry_->id;
            const bool listed = std::any_of(filtered.cbegin(), filtered.cend(),
                                            [&](const TrafficEntry& e) { return e.id == id; });
            if (!listed) {
                setSelectedEntry(std::nullopt);
            }
        }
    }
    refreshSelectedEntry(sorted);

    const qsizetype shown = displayedRowIds_.size();
    const qsizetype count = sorted.size();

    // The rows already shown keep their place when every one of them still holds the exchange at its index
    // (comparing the two ends alone would let a row show another exchange than the list holds there): the
    // list is the same, or in capture order the same with new rows at the end. Rows whose exchange changed
    // are redrawn in both cases; a snapshot that brings a response and new exchanges at once must not leave
    // the answered row pending until the next change. The old list is shared with the table; only const
    // access keeps it from being copied.
    // Rows before this one hold the same exchanges as before; from it on the rows are rebuilt.
    qsizetype keptRows = 0;
    std::set<int> changed;
    if (shown > 0 && (count == shown || (count > shown && listSortMode_.isCaptureOrder()))) {
        // Read-only over both lists, so a long list is compared in slices at once. A slice stops at its first
        // row holding another exchange, or once an earlier slice has found one (its rows are rebuilt anyway);
        // the slices before the first such row compare every row, so the rows changed below it are all known.
        std::vector<std::vector<int>> changedBySlice(size_t(sliceCount(shown, parallelCompareRows)));
        std::atomic<qsizetype> firstMisaligned{shown};
        const QList<TrafficEntry>& previous = filteredEntries_;
        const QStringList& previousIds = displayedRowIds_;
        runInSlices(shown, parallelCompareRows, [&](qsizetype first, qsizetype last, int slice) {
            for (qsizetype i = first; i < last; ++i) {
                if (i + prefetchDistance < last) {
                    prefetchRowTexts(previous.at(i + prefetchDistance));
                    prefetchRowTexts(sorted.at(i + prefetchDistance));
                }
                if ((i & 1023) == 0 && firstMisaligned.load(std::memory_order_relaxed) < first) {
                    return;
                }
                if (previousIds.at(i) != sorted.at(i).id) {
                    qsizetype seen = firstMisaligned.load(std::memory_order_relaxed);
                    while (i < seen && !firstMisaligned.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                    }
                    return;
                }
                if (!TrafficRow::looksSame(previous.at(i), sorted.at(i))) {
                    changedBySlice[size_t(slice)].push_back(int(i));
                }
            }
        });
        keptRows = firstMisaligned.load();
        for (const std::vector<int>& rows : changedBySlice) {
            for (int row : rows) {
                if (row < keptRows) {
                    changed.insert(row);
                }
            }
        }
        if (keptRows == shown) {
            for (qsizetype i = shown; i < count; ++i) {
                displayedRowIds_.append(sorted[i].id);
            }
            releaseInBackground(std::exchange(filteredEntries_, sorted));
            emit filteredEntriesChanged();
            if (count > shown) {
                emit rowsAppended(int(shown), int(count - 1));
            }
            if (!changed.empty()) {
                recordRowChanges(changed);
            }
            return;
        }
    }

    // Exchanges arriving out of order land a little before the newest rows: the rows before them keep their
    // place and only the rest is rebuilt, so a long list is not rebuilt for a few late rows.
    // Shrunk and grown in place: reserving would copy every id of a long list.
    displayedRowIds_.resize(keptRows);
    for (qsizetype i = keptRows; i < count; ++i) {
        displayedRowIds_.append(sorted[i].id);
    }
    releaseInBackground(std::exchange(filteredEntries_, sorted));
    rowsToRedraw_.erase(rowsToRedraw_.lower_bound(int(keptRows)), rowsToRedraw_.end());
    rowsToRedraw_.insert(changed.begin(), changed.end());
    rowsRebuiltFrom_ = rowsRebuiltFrom_ ? std::min(*rowsRebuiltFrom_, keptRows) : keptRows;
    ++listRefreshEpoch_;
    emit filteredEntriesChanged();
    emit rowsReloaded();
    emit listRefreshEpochChanged(listRefreshEpoch_);
}

QList<TrafficEntry> TrafficListViewModel::applySearchFilter(const QList<TrafficEntry>& entries) const {
    const TrafficSearchQuery search(trafficSearchTokens(searchText_));
    if (search.isEmpty()) {
        return entries;
    }
    QList<TrafficEntry> matches;
    for (const TrafficEntry& entry : entries) {
        if (search.matches(entry)) {
            matches.append(entry);
        }
    }
    return matches;
}

void TrafficListViewModel::toggleSort(TrafficListSortColumn column) {
    TrafficListSortMode mode;
    if (listSortMode_.isCaptureOrder()) {
        mode = TrafficListSortMode::sorted(column, true);
    } else if (listSortMode_.column == column) {
        mode = listSortMode_.ascending ? TrafficListSortMode::sorted(column, false)
                                       : TrafficListSortMode::captureOrder();
    } else {
        mode = TrafficListSortMode::sorted(column, true);
    }
    listSortMode_ = mode;
    emit listSortModeChanged();
    applyFilteredEntries(services_.proxy.trafficStore().entries());
}

// The filter pass of TrafficListViewModel, and the sort toggle of the column headers.

#include "TrafficList/Model/TrafficListViewModel.h"

#include "Certificates/SslMitmRulesManager.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "TrafficList/Model/TrafficListFilter.h"
#include "TrafficList/Model/TrafficSearch.h"

namespace {

// The list a pass replaces may hold the last reference to a whole snapshot; freeing 100,000 entries is left
// to a worker so the main thread is not held up by it. Entries are implicitly shared, so this is safe.
void releaseInBackground(Platform::Scheduler& scheduler, TrafficEntryList&& list) {
    if (list.isEmpty()) {
        return;
    }
    scheduler.background(nullptr, [list = std::move(list)]() mutable { TrafficEntryList().swap(list); }, {});
}

} // namespace

TrafficListFilter TrafficListViewModel::currentFilter() const {
    TrafficListFilter filter;
    filter.section = services_.navigation.trafficRailSection();
    filter.type = services_.filters.filterType();
    filter.showAllEntries = services_.selection.showAllEntries();
    filter.pinnedPatterns = services_.pins.pinnedPatterns();
    filter.selectedPattern = services_.selection.selectedPattern();
    filter.selectedPinnedGroup = services_.selection.selectedPinnedGroup();
    filter.appGroup = services_.filters.appGroupFilter();
    filter.searchText = searchText_;
    const SslMitmRulesManager* interception = &services_.interception;
    filter.isIntercepted = [interception](const QString& host) {
        return interception->isSslMitmEnabled(host);
    };
    return filter;
}

void TrafficListViewModel::applyFilteredEntries(const TrafficEntryList& entries) {
    const TrafficListFilter filter = currentFilter();
    if (filter.section == TrafficRailSection::session) {
        return;
    }
    const TrafficEntryList listed =
        listedTrafficEntries(entries, filter, listSortMode_, sortCache_, &filterCache_);
    // An empty list says why: the search hid every row, or there is nothing to show at all.
    searchHidesAll_ = false;
    if (listed.isEmpty() && !TrafficSearchQuery(trafficSearchTokens(filter.searchText)).isEmpty()) {
        TrafficListFilter unsearched = filter;
        unsearched.searchText.clear();
        std::optional<TrafficListSortCacheState> noSortCache;
        searchHidesAll_ =
            !listedTrafficEntries(entries, unsearched, TrafficListSortMode::captureOrder(), noSortCache)
                 .isEmpty();
    }
    keepSelectionListed(listed);
    releaseInBackground(services_.scheduler, std::exchange(filteredEntries_, listed));
    emit filteredEntriesChanged();
}

void TrafficListViewModel::keepSelectionListed(const TrafficEntryList& listed) {
    // A selection the user has just made survives until the table has shown it, even while filtered out.
    if (!pendingUserSelectedEntryId_ && selectedEntry_) {
        const QString& id = selectedEntry_->id;
        const bool isListed =
            std::any_of(listed.cbegin(), listed.cend(), [&](const TrafficHead& e) { return e.id == id; });
        if (!isListed) {
            setSelectedEntry(std::nullopt);
        }
    }
    refreshSelectedEntry(listed);
}

void TrafficListViewModel::toggleSort(TrafficColumn column) {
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

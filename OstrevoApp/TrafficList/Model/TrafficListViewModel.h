#pragma once

#include "Breakpoints/BreakpointState.h"
#include "Platform/NotificationCenter.h"
#include "Navigation/NavigationManager.h"
#include "Traffic/TrafficEntry.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinnedPattern.h"
#include "TrafficList/Model/TrafficListSort.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <set>

class ProxyManager;
class BreakpointBridge;
class PinManager;
class TrafficRowViewModel;

// The state behind the main window's traffic list: turns the store's exchanges into the filtered, searched
// and sorted rows the table draws, keeps the core's filter state in step, follows the selection, re-reads
// exchanges still waiting for their response, and queues paused exchanges for the breakpoint editor.
// Main thread only.
//
// The table observes: rowsAppended (new rows at the end), rowsChangedInPlace (rows that took a new entry;
// also named in pendingNSTableReloadRowIndexes), rowsReloaded (a new row list) and allRowsChanged (same rows,
// all to be redrawn). listRefreshEpoch rises with every redraw request.
class TrafficListViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool showAllEntries READ showAllEntries WRITE setShowAllEntries NOTIFY showAllEntriesChanged)
    Q_PROPERTY(int listRefreshEpoch READ listRefreshEpoch NOTIFY listRefreshEpochChanged)
    Q_PROPERTY(QString emptyStateMessage READ emptyStateMessage)

public:
    TrafficListViewModel(ProxyManager& proxyManager, BreakpointBridge& breakpointBridge,
                         PinManager& pinManager, FilterManager& filterManager, QObject* parent = nullptr);
    ~TrafficListViewModel() override;

    static constexpr int hydrationDelayMs = 100;
    static constexpr int hydrationBatchLimit = 12;
    static constexpr int breakpointHandOffDelayMs = 350;

    // ---- state (every assignment is published, also of the value already held) ----
    const std::optional<TrafficEntry>& selectedEntry() const { return selectedEntry_; }
    const std::optional<QString>& pendingUserSelectedEntryId() const { return pendingUserSelectedEntryId_; }
    // The table clears it once it shows the selected row.
    void setPendingUserSelectedEntryId(const std::optional<QString>& id) { pendingUserSelectedEntryId_ = id; }
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    const std::optional<PinnedPattern>& selectedPattern() const { return selectedPattern_; }
    void setSelectedPattern(const std::optional<PinnedPattern>& pattern);
    const std::optional<QSet<QString>>& selectedPinnedGroup() const { return selectedPinnedGroup_; }
    void setSelectedPinnedGroup(const std::optional<QSet<QString>>& group);
    bool showAllEntries() const { return showAllEntries_; }
    void setShowAllEntries(bool showAll);
    const std::optional<BreakpointState>& activeBreakpointToShow() const { return activeBreakpointToShow_; }
    const QList<BreakpointState>& breakpointShowQueue() const { return breakpointShowQueue_; }
    bool isBreakpointSheetTransitioning() const { return isBreakpointSheetTransitioning_; }

    // Entries whose editor sheet is open; clearing one closes its sheet.
    const std::optional<TrafficEntry>& mapToLocalEntry() const { return mapToLocalEntry_; }
    void setMapToLocalEntry(const std::optional<TrafficEntry>& entry);
    const std::optional<TrafficEntry>& mapRemoteEntry() const { return mapRemoteEntry_; }
    void setMapRemoteEntry(const std::optional<TrafficEntry>& entry);
    const std::optional<TrafficEntry>& blockRuleEntry() const { return blockRuleEntry_; }
    void setBlockRuleEntry(const std::optional<TrafficEntry>& entry);
    const std::optional<TrafficEntry>& rewriteRuleEntry() const { return rewriteRuleEntry_; }
    void setRewriteRuleEntry(const std::optional<TrafficEntry>& entry);
    const std::optional<TrafficEntry>& requestComposerEntry() const { return requestComposerEntry_; }
    void setRequestComposerEntry(const std::optional<TrafficEntry>& entry);

    // Row i shows element i of filteredEntries (merged with the selection for the selected exchange).
    const QList<TrafficEntry>& filteredEntries() const { return filteredEntries_; }
    const QList<TrafficRowViewModel*>& displayedRowViewModels() const { return displayedRowViewModels_; }
    const TrafficListSortMode& listSortMode() const { return listSortMode_; }
    int listRefreshEpoch() const { return listRefreshEpoch_; }
    // Rows that took a new entry in place since the table last looked; the table reloads them and clears
    // this.
    const std::optional<std::set<int>>& pendingNSTableReloadRowIndexes() const {
        return pendingNSTableReloadRowIndexes_;
    }
    void setPendingNSTableReloadRowIndexes(std::optional<std::set<int>> rows) {
        pendingNSTableReloadRowIndexes_ = std::move(rows);
    }
    // Every row model created and not yet pruned, by entry id.
    const QHash<QString, TrafficRowViewModel*>& rowViewModels() const { return rowViewModels_; }
    const std::optional<TrafficListSortCacheState>& sortCache() const { return sortCache_; }

    ProxyManager& proxyManager() const { return proxyManager_; }
    BreakpointBridge& breakpointBridge() const { return breakpointBridge_; }
    PinManager& pinManager() const { return pinManager_; }
    FilterManager& filterManager() const { return filterManager_; }

    // ---- selection and rows ----
    void selectEntry(const std::optional<TrafficEntry>& entry);
    TrafficRowViewModel* rowViewModel(const TrafficEntry& entry);
    QString emptyStateMessage() const;
    void refreshSelectedEntry(const QList<TrafficEntry>& displayList);

    // ---- filter state ----
    void pushFilterState(bool showAll, const std::optional<PinnedPattern>& selectedPattern,
                         FilterManager::FilterType filterType, const QList<PinnedPattern>& pinnedPatterns,
                         TrafficRailSection railSection);

    // ---- filter pipeline and sort ----
    void applyFilteredEntries(const QList<TrafficEntry>& entries);
    QList<TrafficEntry> applySearchFilter(const QList<TrafficEntry>& entries) const;
    void toggleSort(TrafficListSortColumn column);
    void pruneRowViewModels(const QList<TrafficEntry>& visible);

    // ---- hydration of exchanges still without a response ----
    void hydrateIncompleteRows(const QList<TrafficEntry>& entries);
    void applyHydratedEntries(const QList<TrafficEntry>& entries);
    // No response, and not a CONNECT request.
    static bool isIncompleteForHydration(const TrafficEntry& entry);

    // ---- paused-exchange queue ----
    void handleBreakpointCreated(const Platform::Notification& notification);
    void showNextQueuedBreakpoint();
    void dismissActiveBreakpoint();
    void syncBreakpointQueue(const QList<BreakpointState>& activeBreakpoints);

signals:
    void selectedEntryChanged();
    void searchTextChanged(const QString& text);
    void selectedPatternChanged();
    void selectedPinnedGroupChanged();
    void showAllEntriesChanged(bool showAll);
    void activeBreakpointToShowChanged();
    void mapToLocalEntryChanged();
    void mapRemoteEntryChanged();
    void blockRuleEntryChanged();
    void rewriteRuleEntryChanged();
    void requestComposerEntryChanged();
    void filteredEntriesChanged();
    void listSortModeChanged();
    void displayedRowViewModelsChanged();
    void listRefreshEpochChanged(int epoch);

    void rowsAppended(int first, int last);
    void rowsChangedInPlace(const QList<int>& rows);
    void rowsReloaded();
    void allRowsChanged();
    // Anything of the view model may look different.
    void changed();

private:
    struct CombinedFilterInput {
        bool showAllEntries = true;
        std::optional<QString> selectedPatternId;
        FilterManager::FilterType filterType = FilterManager::FilterType::all;
        QStringList pinnedPatternIds;
        TrafficRailSection railSection = TrafficRailSection::all;
        bool operator==(const CombinedFilterInput& other) const = default;
    };

    void setupSubscriptions();
    void pushCurrentFilterState();
    void forcedPull(bool applyOnCompletion);
    CombinedFilterInput currentCombinedFilterInput() const;
    void onCombinedFilterInputChanged();
    void recordRowChange(int row);
    void recordRowChanges(const std::set<int>& rows);
    void setSelectedEntry(const std::optional<TrafficEntry>& entry);
    void setActiveBreakpointToShow(const std::optional<BreakpointState>& state);
    TrafficEntry rowEntryFor(const TrafficEntry& entry) const;
    void refreshRowOfSelection(const TrafficEntry& shown);
    void selectFromCore(const QString& id);
    void runHydrationPass();
    void selectPausedExchange(const QString& entryId);

    ProxyManager& proxyManager_;
    BreakpointBridge& breakpointBridge_;
    PinManager& pinManager_;
    FilterManager& filterManager_;

    std::optional<TrafficEntry> selectedEntry_;
    std::optional<QString> pendingUserSelectedEntryId_;
    QString searchText_;
    std::optional<PinnedPattern> selectedPattern_;
    std::optional<QSet<QString>> selectedPinnedGroup_;
    bool showAllEntries_ = true;
    std::optional<BreakpointState> activeBreakpointToShow_;
    QList<BreakpointState> breakpointShowQueue_;
    bool isBreakpointSheetTransitioning_ = false;
    std::optional<TrafficEntry> mapToLocalEntry_;
    std::optional<TrafficEntry> mapRemoteEntry_;
    std::optional<TrafficEntry> blockRuleEntry_;
    std::optional<TrafficEntry> rewriteRuleEntry_;
    std::optional<TrafficEntry> requestComposerEntry_;
    QList<TrafficEntry> filteredEntries_;
    TrafficListSortMode listSortMode_;
    QList<TrafficRowViewModel*> displayedRowViewModels_;
    // The entry id of each displayed row, in order (a row's id never changes), so a pass compares ids
    // without visiting every row object.
    QStringList displayedRowIds_;
    int listRefreshEpoch_ = 0;
    std::optional<std::set<int>> pendingNSTableReloadRowIndexes_;
    QHash<QString, TrafficRowViewModel*> rowViewModels_;
    std::optional<TrafficListSortCacheState> sortCache_;
    bool incompleteRowHydrateCoalescing_ = false;
    QList<TrafficEntry> latestEntriesForHydrate_;

    CombinedFilterInput lastCombinedFilterInput_;
    // Paused items the core reported and then no longer listed: resumed, so never to be opened.
    QStringList resumedBreakpointIds_;
    QList<BreakpointState> lastActiveBreakpoints_;
};

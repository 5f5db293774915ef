#pragma once

#include "Breakpoints/BreakpointState.h"
#include "CoreClient/PinnedPattern.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Sidebar/FilterManager.h"
#include "Traffic/TrafficEntry.h"
#include "TrafficList/Model/TrafficListFilter.h"
#include "TrafficList/Model/TrafficListModelServices.h"
#include "TrafficList/Model/TrafficListSort.h"
#include "TrafficList/Model/TrafficRowActions.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class IncompleteRowRefresher;
class PausedExchangeQueue;
class TrafficRowIndicators;

// The state behind the main window's traffic list: turns the store's exchanges into the filtered, searched
// and sorted list the table draws, keeps the core's filter state in step and follows the selection. The
// re-reading of pending exchanges, the paused-exchange queue and the editors are its parts. Main thread
// only.
//
// The table observes filteredEntriesChanged, selectedEntryChanged and listSortModeChanged and works out
// itself what changed in its rows. listRefreshEpoch rises when every row is to be redrawn although the list
// is the same (the rows' looks follow the interception rules).
class TrafficListViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int listRefreshEpoch READ listRefreshEpoch NOTIFY listRefreshEpochChanged)
    Q_PROPERTY(QString emptyStateMessage READ emptyStateMessage)

public:
    explicit TrafficListViewModel(const TrafficListModelServices& services, QObject* parent = nullptr);
    ~TrafficListViewModel() override;

    // ---- state (every assignment is published, also of the value already held) ----
    const std::optional<TrafficEntry>& selectedEntry() const { return selectedEntry_; }
    const std::optional<QString>& pendingUserSelectedEntryId() const { return pendingUserSelectedEntryId_; }
    // The table clears it once it shows the selected row.
    void setPendingUserSelectedEntryId(const std::optional<QString>& id) { pendingUserSelectedEntryId_ = id; }
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);

    // ---- rows ----
    // Row i shows element i of filteredEntries, merged with the selection for the selected exchange.
    const TrafficEntryList& filteredEntries() const { return filteredEntries_; }
    int rowCount() const { return int(filteredEntries_.size()); }
    TrafficEntry rowEntry(int row) const;
    // The copy a row shows of this listed exchange: the selection's fuller copy merged in, for the selection.
    TrafficEntry rowEntryFor(const TrafficRow& row) const;
    // The copy the list's row of that exchange shows; none while the list does not hold it.
    std::optional<TrafficEntry> listedRowEntry(const QString& id) const;
    bool showsSelectionCopy(const TrafficHead& entry) const {
        return selectedEntry_ && selectedEntry_->id == entry.id;
    }
    // The order the rows shown are in; a new one takes effect once its pass is over.
    const TrafficListSortMode& listSortMode() const { return listSortMode_; }
    int listRefreshEpoch() const { return listRefreshEpoch_; }

    // ---- parts and services ----
    ProxyManager& proxyManager() const { return services_.proxy; }
    BreakpointBridge& breakpointBridge() const { return services_.breakpoints; }
    PinManager& pinManager() const { return services_.pins; }
    FilterManager& filterManager() const { return services_.filters; }
    SslMitmRulesManager& interception() const { return services_.interception; }
    NavigationManager& navigation() const { return services_.navigation; }
    // The sidebar's pattern, group and show-all choice the list filters by.
    PatternSelection& patternSelection() const { return services_.selection; }
    TrafficRowIndicators& rowIndicators() const { return *indicators_; }
    const TrafficRowActions& rowActions() const { return rowActions_; }
    IncompleteRowRefresher& incompleteRows() const { return *incompleteRows_; }
    PausedExchangeQueue& pausedExchanges() const { return *pausedExchanges_; }
    EditorRouter& editors() const { return services_.editors; }
    EntryReader& entryReader() const { return services_.entryReader; }
    Platform::Scheduler& scheduler() const { return services_.scheduler; }
    Platform::UserDefaults& settings() const { return services_.settings; }

    // ---- paused exchanges (the queue's state, for the overlay and the toolbar) ----
    const std::optional<BreakpointState>& activeBreakpointToShow() const;
    void dismissActiveBreakpoint();

    // ---- editors ----
    void openEditor(EditorKind kind, const TrafficEntry& entry) { services_.editors.open(kind, entry); }

    // ---- selection ----
    void selectEntry(const std::optional<TrafficEntry>& entry);
    QString emptyStateMessage() const;
    // The rows exist but none matches the search text.
    bool searchHidesAllRows() const { return searchHidesAll_; }
    // Whether any exchange was captured (or imported) at all, shown or not.
    bool hasCapturedTraffic() const;
    void refreshSelectedEntry(const TrafficEntryList& displayList);

    // ---- filter state ----
    void pushFilterState(bool showAll, const std::optional<PinnedPattern>& selectedPattern,
                         FilterManager::FilterType filterType, const QList<PinnedPattern>& pinnedPatterns,
                         TrafficRailSection railSection);

    // ---- filter pipeline and sort ----
    // The list follows entries: under the filter and order it shows, only the rows that changed are tested
    // and placed; a new filter, search or order is a whole pass, off the main thread for a long list (the
    // rows shown stay until it is over; the next change cancels it).
    void applyFilteredEntries(const TrafficEntryList& entries);
    void toggleSort(TrafficColumn column);
    // Whether a whole pass runs off the main thread now.
    bool passInFlight() const { return pass_ != nullptr; }
    // Lists from this many entries are passed whole off the main thread.
    static constexpr qsizetype defaultBackgroundPassRows = 50000;
    void setBackgroundPassRows(qsizetype rows) { backgroundPassRows_ = rows; }

signals:
    void selectedEntryChanged();
    void searchTextChanged(const QString& text);
    void activeBreakpointToShowChanged();
    // The paused exchange on screen ended without the user: its editor closed, and this says why.
    void shownBreakpointEnded(const QString& message);
    void filteredEntriesChanged();
    void listSortModeChanged();
    void listRefreshEpochChanged(int epoch);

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
    void onInterceptionRulesChanged();
    void dropUnpinnedSelection();
    void setSelectedEntry(const std::optional<TrafficEntry>& entry);
    // What the sidebar, the filter bar and the search field narrow the list to now.
    TrafficListFilter currentFilter() const;
    // Drops a selection the new list no longer holds (unless the user has just made it) and takes the
    // list's copy of it into the selection.
    void keepSelectionListed(const TrafficEntryList& listed);
    // The selected exchange's row in listed, looked for first around the chunk it was last found in: a
    // change moves it a chunk at most, so a long list is not read row by row on each push.
    const TrafficRow* selectedRowIn(const TrafficEntryList& listed);
    void selectFromCore(const QString& id);
    void selectPausedExchange(const QString& entryId);
    // Under the filter and order shown: only the chunks of entries that changed are tested and their rows
    // placed. False when too much changed for that.
    bool followChanges(const TrafficEntryList& entries, const TrafficListFilter& filter);
    // followsShown: under the filter and order shown, so rows that stay need not be sorted again.
    void startWholePass(const TrafficEntryList& entries, const TrafficListFilter& filter,
                        const TrafficListSortMode& mode, bool followsShown = false);
    void cancelPass();
    void showList(const TrafficEntryList& listed, bool searchHidesAll);

    struct PassTicket {
        std::atomic<bool> cancelled{false};
    };

    TrafficListModelServices services_;
    TrafficRowIndicators* indicators_ = nullptr;
    TrafficRowActions rowActions_;
    IncompleteRowRefresher* incompleteRows_ = nullptr;
    PausedExchangeQueue* pausedExchanges_ = nullptr;

    std::optional<TrafficEntry> selectedEntry_;
    std::optional<QString> pendingUserSelectedEntryId_;
    std::size_t selectionChunk_ = 0;
    QString searchText_;
    TrafficEntryList filteredEntries_;
    // The list is empty only because of the search text.
    bool searchHidesAll_ = false;
    // What the filter kept of the store's list by chunk; a pass after a push tests only the new chunks.
    TrafficListFilterCache filterCache_;
    TrafficListSortMode listSortMode_;
    // The order last asked for (by the column headers), shown once its pass is over.
    TrafficListSortMode requestedSortMode_;
    // The filter the rows shown were made with, and the filtered list before sorting.
    std::optional<TrafficListFilter> shownFilter_;
    TrafficEntryList shownFiltered_;
    // The whole pass in flight, and what it was asked for.
    std::shared_ptr<PassTicket> pass_;
    std::optional<TrafficListFilter> passFilter_;
    TrafficListSortMode passMode_;
    qsizetype backgroundPassRows_ = defaultBackgroundPassRows;
    int listRefreshEpoch_ = 0;
    bool interceptionRedrawQueued_ = false;

    CombinedFilterInput lastCombinedFilterInput_;
};

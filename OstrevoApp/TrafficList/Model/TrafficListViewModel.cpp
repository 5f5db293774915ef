#include "TrafficList/Model/TrafficListViewModel.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/PausedExchangeQueue.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "CoreClient/FilterPayload.h"
#include "Platform/KeptUntilExit.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "Sidebar/PatternSelection.h"
#include "Sidebar/PinManager.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "TrafficList/Model/IncompleteRowRefresher.h"
#include "TrafficList/Model/TrafficListFilter.h"
#include "TrafficList/Model/TrafficRowIndicators.h"
#include "TrafficList/Model/TrafficSearch.h"

#include <QPointer>

TrafficListViewModel::TrafficListViewModel(const TrafficListModelServices& services, QObject* parent)
    : QObject(parent), services_(services),
      indicators_(new TrafficRowIndicators(services.mapLocal, services.breakpoints, services.pins, this)),
      rowActions_(services.breakpoints, services.mapLocal, services.entryReader, services.scheduler),
      incompleteRows_(
          new IncompleteRowRefresher(services.proxy, services.entryReader, services.scheduler, this)),
      pausedExchanges_(new PausedExchangeQueue(services.breakpoints, this)) {
    // A user with pinned patterns starts on the pinned traffic.
    if (!services_.pins.pinnedPatterns().isEmpty()) {
        services_.selection.setShowAllEntries(false);
        services_.navigation.setTrafficRailSection(TrafficRailSection::pinned);
    }
    setupSubscriptions();
}

TrafficListViewModel::~TrafficListViewModel() {
    // Quitting does not wait for a pass: it stops at its next chunk, and its result is dropped.
    cancelPass();
    // At quit the lists are kept, not freed row by row.
    Platform::KeptUntilExit::keep(std::move(filteredEntries_), std::move(shownFiltered_), std::move(shownFilter_),
                                  std::move(filterCache_));
}

// ---- published state ----

void TrafficListViewModel::setSearchText(const QString& text) {
    searchText_ = text;
    emit searchTextChanged(text);
}

void TrafficListViewModel::setSelectedEntry(const std::optional<TrafficEntry>& entry) {
    selectedEntry_ = entry;
    emit selectedEntryChanged();
}

const std::optional<BreakpointState>& TrafficListViewModel::activeBreakpointToShow() const {
    return pausedExchanges_->activeBreakpointToShow();
}

void TrafficListViewModel::dismissActiveBreakpoint() {
    pausedExchanges_->dismissActive();
}

// ---- filter state ----

void TrafficListViewModel::pushFilterState(bool showAll, const std::optional<PinnedPattern>& selectedPattern,
                                           FilterManager::FilterType filterType,
                                           const QList<PinnedPattern>& pinnedPatterns,
                                           TrafficRailSection railSection) {
    FilterPayload payload;
    // Without pinned patterns the pinned section never shows all, whatever the switch says.
    payload.show_all = pinnedPatterns.isEmpty() ? railSection != TrafficRailSection::pinned : showAll;
    if (!payload.show_all) {
        payload.selected_pattern = selectedPattern;
    }
    payload.filter_type = FilterManager::wireName(filterType);
    payload.pinned_patterns = pinnedPatterns;
    services_.core.pushFilterState(payload);
}

void TrafficListViewModel::pushCurrentFilterState() {
    const PatternSelection& selection = services_.selection;
    pushFilterState(selection.showAllEntries(), selection.selectedPattern(), services_.filters.filterType(),
                    services_.pins.pinnedPatterns(), services_.navigation.trafficRailSection());
}

void TrafficListViewModel::forcedPull(bool applyOnCompletion) {
    ProxyManager::EntriesCompletion completion;
    if (applyOnCompletion) {
        QPointer<TrafficListViewModel> self(this);
        completion = [self](const TrafficEntryList& entries) {
            if (self) {
                self->applyFilteredEntries(entries);
            }
        };
    }
    services_.proxy.fetchFilteredTraffic(std::move(completion));
}

TrafficListViewModel::CombinedFilterInput TrafficListViewModel::currentCombinedFilterInput() const {
    CombinedFilterInput input;
    const PatternSelection& selection = services_.selection;
    input.showAllEntries = selection.showAllEntries();
    if (selection.selectedPattern()) {
        input.selectedPatternId = selection.selectedPattern()->id;
    }
    input.filterType = services_.filters.filterType();
    for (const PinnedPattern& pattern : services_.pins.pinnedPatterns()) {
        input.pinnedPatternIds.append(pattern.id);
    }
    input.railSection = services_.navigation.trafficRailSection();
    return input;
}

void TrafficListViewModel::onCombinedFilterInputChanged() {
    CombinedFilterInput input = currentCombinedFilterInput();
    if (input == lastCombinedFilterInput_) {
        return;
    }
    lastCombinedFilterInput_ = std::move(input);
    pushCurrentFilterState();
    forcedPull(true);
}

void TrafficListViewModel::onInterceptionRulesChanged() {
    // Mode and patterns often change together; one redraw and one push follow both.
    interceptionRedrawQueued_ = false;
    ++listRefreshEpoch_;
    emit listRefreshEpochChanged(listRefreshEpoch_);
    pushCurrentFilterState();
}

void TrafficListViewModel::dropUnpinnedSelection() {
    PatternSelection& selection = services_.selection;
    if (!selection.selectedPattern()) {
        return;
    }
    const QString id = selection.selectedPattern()->id;
    for (const PinnedPattern& pattern : services_.pins.pinnedPatterns()) {
        if (pattern.id == id) {
            return;
        }
    }
    selection.setSelectedPattern(std::nullopt);
}

// ---- subscriptions ----

void TrafficListViewModel::setupSubscriptions() {
    TrafficEntriesStore& store = services_.proxy.trafficStore();

    // New entries are filtered at once; exchanges among them still waiting for a response are re-read.
    connect(&store, &TrafficEntriesStore::entriesChanged, this, [this](const TrafficEntryList& entries) {
        const TrafficEntryList list = entries;
        applyFilteredEntries(list);
        incompleteRows_->refresh(list);
    });
    {
        const TrafficEntryList list = store.entries();
        applyFilteredEntries(list);
        incompleteRows_->refresh(list);
    }

    // The pinned group is not part of the core's filter state, but the core is told again and pulled.
    PatternSelection& selection = services_.selection;
    connect(&selection, &PatternSelection::selectedPinnedGroupChanged, this, [this] {
        pushCurrentFilterState();
        forcedPull(true);
    });

    // The inputs of the core's filter state; an unchanged combination sends nothing.
    lastCombinedFilterInput_ = currentCombinedFilterInput();
    const auto inputChanged = [this] { onCombinedFilterInputChanged(); };
    connect(&selection, &PatternSelection::showAllEntriesChanged, this, inputChanged);
    connect(&selection, &PatternSelection::selectedPatternChanged, this, inputChanged);
    connect(&services_.filters, &FilterManager::filterTypeChanged, this, inputChanged);
    connect(&services_.pins, &PinManager::pinnedPatternsChanged, this, inputChanged);
    connect(&services_.navigation, &NavigationManager::trafficRailSectionChanged, this, inputChanged);

    // The first push, so the core filters from the start.
    pushCurrentFilterState();
    forcedPull(false);

    // A selected pattern that is no longer pinned is forgotten.
    connect(
        &services_.pins, &PinManager::pinnedPatternsChanged, this, [this] { dropUnpinnedSelection(); },
        Qt::QueuedConnection);
    Platform::postMainWeak(this, [this] { dropUnpinnedSelection(); });

    // Paused exchanges: the queue opens them one at a time; the list selects the exchange.
    connect(pausedExchanges_, &PausedExchangeQueue::activeBreakpointToShowChanged, this,
            &TrafficListViewModel::activeBreakpointToShowChanged);
    connect(pausedExchanges_, &PausedExchangeQueue::shownPauseEnded, this,
            &TrafficListViewModel::shownBreakpointEnded);
    connect(pausedExchanges_, &PausedExchangeQueue::pausedExchangeToSelect, this,
            [this](const QString& entryId) { selectPausedExchange(entryId); });
    pausedExchanges_->sync(services_.breakpoints.activeBreakpoints());

    // Filters applied in the application only; they read the current values when they run.
    const auto refilter = [this] { applyFilteredEntries(services_.proxy.trafficStore().entries()); };
    connect(&services_.filters, &FilterManager::appGroupFilterChanged, this, refilter, Qt::QueuedConnection);
    connect(this, &TrafficListViewModel::searchTextChanged, this, refilter, Qt::QueuedConnection);
    Platform::postMainWeak(this, refilter);

    // Interception rules decide the SSL section and the rows' looks: redraw all and tell the core again.
    const auto interceptionChanged = [this] {
        // The SSL section's verdicts follow these rules: the next pass tests every entry again.
        filterCache_.forget();
        shownFilter_.reset();
        if (interceptionRedrawQueued_) {
            return;
        }
        interceptionRedrawQueued_ = true;
        Platform::postMainWeak(this, [this] { onInterceptionRulesChanged(); });
    };
    connect(&services_.interception, &SslMitmRulesManager::modeChanged, this, interceptionChanged);
    connect(&services_.interception, &SslMitmRulesManager::patternsChanged, this, interceptionChanged);
}

// ---- selection ----

TrafficEntry TrafficListViewModel::rowEntryFor(const TrafficRow& row) const {
    if (showsSelectionCopy(row)) {
        return TrafficEntry(row).merged(*selectedEntry_, true);
    }
    return TrafficEntry(row);
}

TrafficEntry TrafficListViewModel::rowEntry(int row) const {
    if (row < 0 || row >= filteredEntries_.size()) {
        return {};
    }
    return rowEntryFor(filteredEntries_[row]);
}

std::optional<TrafficEntry> TrafficListViewModel::listedRowEntry(const QString& id) const {
    for (const TrafficRow& entry : filteredEntries_) {
        if (entry.id == id) {
            return rowEntryFor(entry);
        }
    }
    return std::nullopt;
}

void TrafficListViewModel::selectEntry(const std::optional<TrafficEntry>& entry) {
    if (!entry) {
        pendingUserSelectedEntryId_.reset();
        setSelectedEntry(std::nullopt);
        return;
    }
    pendingUserSelectedEntryId_ = entry->id;
    setSelectedEntry(entry);
    if (const QString host = displayHost(*entry); !host.isEmpty()) {
        services_.navigation.recordTrafficHostPick(host);
    }
    selectFromCore(entry->id);
}

void TrafficListViewModel::selectFromCore(const QString& id) {
    services_.entryReader.read(id, this, [this, id](const std::optional<TrafficEntry>& full) {
        if (!full || !selectedEntry_ || selectedEntry_->id != id) {
            return; // the user has moved on
        }
        setSelectedEntry(*full);
        if (const QString host = displayHost(*full); !host.isEmpty()) {
            services_.navigation.recordTrafficHostPick(host);
        }
    });
}

void TrafficListViewModel::refreshSelectedEntry(const TrafficEntryList& displayList) {
    if (const TrafficRow* row = selectedRowIn(displayList)) {
        setSelectedEntry(selectedEntry_->updatedBy(*row));
    }
}

const TrafficRow* TrafficListViewModel::selectedRowIn(const TrafficEntryList& listed) {
    if (!selectedEntry_) {
        return nullptr;
    }
    const EntryId id = selectedEntry_->id;
    const TrafficEntryList::Chunks chunks = listed.chunks();
    const auto rowIn = [&](std::size_t c) -> const TrafficRow* {
        for (const TrafficRow& row : *chunks[c]) {
            if (row.id == id) {
                selectionChunk_ = c;
                return &row;
            }
        }
        return nullptr;
    };
    const std::size_t near = std::min(selectionChunk_, chunks.size());
    for (std::size_t c = near > 0 ? near - 1 : 0; c < std::min(chunks.size(), near + 2); ++c) {
        if (const TrafficRow* row = rowIn(c)) {
            return row;
        }
    }
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        if (c + 1 < near || c > near + 1) {
            if (const TrafficRow* row = rowIn(c)) {
                return row;
            }
        }
    }
    return nullptr;
}

void TrafficListViewModel::selectPausedExchange(const QString& entryId) {
    const std::optional<TrafficRow> stored = services_.proxy.storedRow(entryId);
    if (stored && (!selectedEntry_ || selectedEntry_->id != entryId)) {
        selectEntry(TrafficEntry(*stored));
    }
}

bool TrafficListViewModel::hasCapturedTraffic() const {
    return !services_.proxy.trafficStore().entries().isEmpty();
}

QString TrafficListViewModel::emptyStateMessage() const {
    if (searchHidesAll_) {
        QString search = searchText_.trimmed();
        if (search.size() > 60) {
            search = search.left(60) + QChar(0x2026);
        }
        return QStringLiteral("No traffic matches \u201C%1\u201D").arg(search);
    }
    if (services_.selection.selectedPattern()) {
        return QStringLiteral("No traffic matching pinned pattern");
    }
    if (services_.selection.showAllEntries()) {
        return QStringLiteral("No traffic captured");
    }
    const TrafficRailSection section = services_.navigation.trafficRailSection();
    if (services_.pins.pinnedPatterns().isEmpty() && section == TrafficRailSection::pinned) {
        return QStringLiteral("No pinned hosts yet \u2014 choose Pin Domain from a traffic row\u2019s menu");
    }
    if (section != TrafficRailSection::sslProxying) {
        return QStringLiteral("No pinned traffic");
    }
    const SslMitmRulesManager& ssl = services_.interception;
    if (ssl.modeText() == QLatin1String("include_only") && ssl.patterns().isEmpty()) {
        return QStringLiteral(
            "No SSL proxying rules \u2014 enable decrypt for hosts from a request\u2019s menu or "
            "in Settings");
    }
    return QStringLiteral("No HTTPS traffic for hosts with SSL proxying enabled");
}

// ---- the filter pass and the sort toggle of the column headers ----

namespace {

// The list a pass replaces may hold the last reference to a whole snapshot; freeing 100,000 entries is left
// to a worker so the main thread is not held up by it. Entries are implicitly shared, so this is safe.
void releaseInBackground(Platform::Scheduler& scheduler, TrafficEntryList&& list) {
    if (list.dropFreesLittle()) {
        return; // a push's list shares nearly all it holds: waking a worker would cost more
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

namespace {

// More rows than this in the chunks that changed are sorted whole (off the main thread) instead of placed.
constexpr qsizetype placedRowsLimit = 4096;

struct WholePass {
    TrafficListFilterCache cache;
    TrafficEntryList filtered;
    TrafficEntryList listed;
    bool anyUnsearched = false;
    bool done = false;
};

// The rows shown in the same order and under the same filter, when a pass only follows a list replaced whole.
struct ShownRows {
    TrafficEntryList filtered;
    TrafficEntryList listed;
};

// Rows that differ in a list replaced whole (a whole read of the same exchanges) are placed up to this many;
// more are sorted whole.
constexpr qsizetype replacedRowsLimit = 65536;

// Filter and sort from scratch; not done when cancelled on the way. A list replaced whole whose rows mostly
// stay places the few that differ into the rows shown instead of sorting again.
void runWholePass(WholePass& pass, const TrafficEntryList& entries, const TrafficListFilter& filter,
                  const TrafficListSortMode& mode, const std::atomic<bool>& cancelled, QThreadPool& pool,
                  const std::optional<ShownRows>& shown = std::nullopt) {
    std::optional<TrafficEntryList> filtered =
        filterTrafficEntriesInSlices(entries, filter, pass.cache, &pass.anyUnsearched, cancelled, pool);
    if (!filtered) {
        return;
    }
    if (shown && !mode.isCaptureOrder() && !cancelled.load()) {
        const TrafficListChanges changes = changedTrafficRows(shown->filtered, *filtered);
        TrafficEntryList placed = shown->listed;
        if (changes.size() <= replacedRowsLimit && placeChangedRows(placed, changes, trafficRowOrder(mode))) {
            pass.filtered = std::move(*filtered);
            pass.listed = std::move(placed);
            pass.done = true;
            return;
        }
    }
    std::optional<TrafficEntryList> listed = sortedWhole(*filtered, mode, cancelled);
    if (!listed) {
        return;
    }
    pass.filtered = std::move(*filtered);
    pass.listed = std::move(*listed);
    pass.done = true;
}

bool searching(const TrafficListFilter& filter) {
    return !TrafficSearchQuery(trafficSearchTokens(filter.searchText)).isEmpty();
}

} // namespace

void TrafficListViewModel::applyFilteredEntries(const TrafficEntryList& entries) {
    const TrafficListFilter filter = currentFilter();
    if (filter.section == TrafficRailSection::session) {
        return;
    }
    const TrafficListSortMode& mode = requestedSortMode_;
    if (pass_) {
        if (passFilter_ && passFilter_->testsAlike(filter) && passMode_ == mode) {
            return; // the pass in flight catches up with the store once it is over
        }
        cancelPass();
    }
    const bool sameList = shownFilter_ && shownFilter_->testsAlike(filter) && mode == listSortMode_;
    if (sameList && followChanges(entries, filter)) {
        return;
    }
    startWholePass(entries, filter, mode, sameList);
}

bool TrafficListViewModel::followChanges(const TrafficEntryList& entries, const TrafficListFilter& filter) {
    // A list replaced whole (new chunks of the same exchanges) is gone through off the main thread.
    if (entries.size() >= backgroundPassRows_ && filter.section != TrafficRailSection::sslProxying &&
        filterCache_.unknownRows(entries) > placedRowsLimit) {
        return false;
    }
    bool anyUnsearched = false;
    TrafficEntryList filtered = filterTrafficEntries(entries, filter, &filterCache_, &anyUnsearched);
    TrafficEntryList listed = filtered;
    if (!listSortMode_.isCaptureOrder()) {
        const std::optional<TrafficListChanges> changes =
            changedTrafficRows(shownFiltered_, filtered, placedRowsLimit);
        if (!changes) {
            return false;
        }
        listed = filteredEntries_;
        if (!placeChangedRows(listed, *changes, trafficRowOrder(listSortMode_))) {
            return false;
        }
    }
    shownFiltered_ = std::move(filtered);
    showList(listed, listed.isEmpty() && anyUnsearched && searching(filter));
    return true;
}

void TrafficListViewModel::startWholePass(const TrafficEntryList& entries, const TrafficListFilter& filter,
                                          const TrafficListSortMode& mode, bool followsShown) {
    auto ticket = std::make_shared<PassTicket>();
    auto result = std::make_shared<WholePass>();
    const auto adopt = [this, filter, mode, entries](WholePass& pass) {
        // What the last pass kept may be the only copies of a search's rows left: let go off the main thread.
        auto dropped = std::make_shared<std::pair<TrafficListFilterCache, TrafficEntryList>>(
            std::exchange(filterCache_, std::move(pass.cache)),
            std::exchange(shownFiltered_, std::move(pass.filtered)));
        services_.scheduler.background(nullptr, [dropped = std::move(dropped)]() mutable { dropped.reset(); },
                                       {});
        shownFilter_ = filter;
        const bool sortChanged = !(listSortMode_ == mode);
        listSortMode_ = mode;
        if (sortChanged) {
            emit listSortModeChanged();
        }
        showList(pass.listed, pass.listed.isEmpty() && pass.anyUnsearched && searching(filter));
    };
    // The interception test reads the rules on the main thread, so the SSL section is passed here.
    if (entries.size() < backgroundPassRows_ || filter.section == TrafficRailSection::sslProxying) {
        runWholePass(*result, entries, filter, mode, ticket->cancelled, services_.scheduler.slicePool());
        adopt(*result);
        return;
    }
    pass_ = ticket;
    passFilter_ = filter;
    passMode_ = mode;
    std::optional<ShownRows> shown;
    if (followsShown) {
        shown = ShownRows{shownFiltered_, filteredEntries_};
    }
    // Outside the SSL section the filter never calls isIntercepted, so it may go to another thread.
    services_.scheduler.background(
        this,
        [result, ticket, entries, filter, mode, shown = std::move(shown),
         &pool = services_.scheduler.slicePool()] {
            runWholePass(*result, entries, filter, mode, ticket->cancelled, pool, shown);
        },
        [this, result, ticket, adopt, entries] {
            if (pass_ != ticket || ticket->cancelled || !result->done) {
                return;
            }
            pass_.reset();
            passFilter_.reset();
            adopt(*result);
            // What the store took in meanwhile is placed like any other change.
            const TrafficEntryList& now = services_.proxy.trafficStore().entries();
            if (!now.sharesAll(entries)) {
                applyFilteredEntries(now);
            }
        });
}

void TrafficListViewModel::cancelPass() {
    if (pass_) {
        pass_->cancelled = true;
        pass_.reset();
        passFilter_.reset();
    }
}

void TrafficListViewModel::showList(const TrafficEntryList& listed, bool searchHidesAll) {
    // An empty list says why: the search hid every row, or there is nothing to show at all.
    searchHidesAll_ = searchHidesAll;
    keepSelectionListed(listed);
    releaseInBackground(services_.scheduler, std::exchange(filteredEntries_, listed));
    emit filteredEntriesChanged();
}

void TrafficListViewModel::keepSelectionListed(const TrafficEntryList& listed) {
    // A selection the user has just made survives until the table has shown it, even while filtered out.
    const TrafficRow* row = selectedRowIn(listed);
    if (!row && !pendingUserSelectedEntryId_ && selectedEntry_) {
        setSelectedEntry(std::nullopt);
    }
    if (row) {
        setSelectedEntry(selectedEntry_->updatedBy(*row));
    }
}

void TrafficListViewModel::toggleSort(TrafficColumn column) {
    // From the order last asked for, so clicks during a pass count from what they asked.
    const TrafficListSortMode& current = requestedSortMode_;
    TrafficListSortMode mode;
    if (current.isCaptureOrder()) {
        mode = TrafficListSortMode::sorted(column, true);
    } else if (current.column == column) {
        mode = current.ascending ? TrafficListSortMode::sorted(column, false)
                                 : TrafficListSortMode::captureOrder();
    } else {
        mode = TrafficListSortMode::sorted(column, true);
    }
    requestedSortMode_ = mode;
    applyFilteredEntries(services_.proxy.trafficStore().entries());
}

#include "TrafficList/Model/TrafficListViewModel.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Platform/MainThread.h"
#include "CoreClient/FilterPayload.h"
#include "Session/ProxyManager.h"
#include "Traffic/TrafficEntryDisplay.h"
#include "Sidebar/PinManager.h"
#include "TrafficList/Model/TrafficRowViewModel.h"

#include "ostrevo_core.h"

#include <QPointer>
#include <QThreadPool>

TrafficListViewModel::TrafficListViewModel(ProxyManager& proxyManager, BreakpointBridge& breakpointBridge,
                                           PinManager& pinManager, FilterManager& filterManager,
                                           QObject* parent)
    : QObject(parent), proxyManager_(proxyManager), breakpointBridge_(breakpointBridge),
      pinManager_(pinManager), filterManager_(filterManager) {
    // A user with pinned patterns starts on the pinned traffic.
    if (!pinManager_.pinnedPatterns().isEmpty()) {
        setShowAllEntries(false);
        NavigationManager::shared().setTrafficRailSection(TrafficRailSection::pinned);
    }
    setupSubscriptions();
}

TrafficListViewModel::~TrafficListViewModel() = default;

// ---- published state ----

void TrafficListViewModel::setSearchText(const QString& text) {
    searchText_ = text;
    emit searchTextChanged(text);
}

void TrafficListViewModel::setSelectedPattern(const std::optional<PinnedPattern>& pattern) {
    selectedPattern_ = pattern;
    emit selectedPatternChanged();
}

void TrafficListViewModel::setSelectedPinnedGroup(const std::optional<QSet<QString>>& group) {
    selectedPinnedGroup_ = group;
    emit selectedPinnedGroupChanged();
}

void TrafficListViewModel::setShowAllEntries(bool showAll) {
    showAllEntries_ = showAll;
    emit showAllEntriesChanged(showAll);
}

void TrafficListViewModel::setMapToLocalEntry(const std::optional<TrafficEntry>& entry) {
    mapToLocalEntry_ = entry;
    emit mapToLocalEntryChanged();
}

void TrafficListViewModel::setMapRemoteEntry(const std::optional<TrafficEntry>& entry) {
    mapRemoteEntry_ = entry;
    emit mapRemoteEntryChanged();
}

void TrafficListViewModel::setBlockRuleEntry(const std::optional<TrafficEntry>& entry) {
    blockRuleEntry_ = entry;
    emit blockRuleEntryChanged();
}

void TrafficListViewModel::setRewriteRuleEntry(const std::optional<TrafficEntry>& entry) {
    rewriteRuleEntry_ = entry;
    emit rewriteRuleEntryChanged();
}

void TrafficListViewModel::setRequestComposerEntry(const std::optional<TrafficEntry>& entry) {
    requestComposerEntry_ = entry;
    emit requestComposerEntryChanged();
}

void TrafficListViewModel::setSelectedEntry(const std::optional<TrafficEntry>& entry) {
    selectedEntry_ = entry;
    emit selectedEntryChanged();
}

void TrafficListViewModel::setActiveBreakpointToShow(const std::optional<BreakpointState>& state) {
    activeBreakpointToShow_ = state;
    emit activeBreakpointToShowChanged();
}

// ---- filter state ----

void TrafficListViewModel::pushFilterState(bool showAll, const std::optional<PinnedPattern>& selectedPattern,
                                           FilterManager::FilterType filterType,
                                           const QList<PinnedPattern>& pinnedPatterns,
                                           TrafficRailSection railSection) {
    FilterPayload payload;
    payload.show_all = pinnedPatterns.isEmpty() ? railSection != TrafficRailSection::pinned : showAll;
    if (!payload.show_all) {
        payload.selected_pattern = selectedPattern;
    }
    payload.filter_type = FilterManager::wireName(filterType);
    payload.pinned_patterns = pinnedPatterns;
    QByteArray text;
    try {
        text = payload.toJsonBytes();
    } catch (const nlohmann::json::exception&) {
        return; // not encodable: nothing is sent
    }
    ostrevo_set_filter_state(text.constData());
}

void TrafficListViewModel::pushCurrentFilterState() {
    pushFilterState(showAllEntries_, selectedPattern_, filterManager_.filterType(),
                    pinManager_.pinnedPatterns(), NavigationManager::shared().trafficRailSection());
}

void TrafficListViewModel::forcedPull(bool applyOnCompletion) {
    ProxyManager::EntriesCompletion completion;
    if (applyOnCompletion) {
        QPointer<TrafficListViewModel> self(this);
        completion = [self](const QList<TrafficEntry>& entries) {
            if (self) {
                self->applyFilteredEntries(entries);
            }
        };
    }
    proxyManager_.fetchFilteredTraffic(std::move(completion), true);
}

TrafficListViewModel::CombinedFilterInput TrafficListViewModel::currentCombinedFilterInput() const {
    CombinedFilterInput input;
    input.showAllEntries = showAllEntries_;
    if (selectedPattern_) {
        input.selectedPatternId = selectedPattern_->id;
    }
    input.filterType = filterManager_.filterType();
    for (const PinnedPattern& pattern : pinManager_.pinnedPatterns()) {
        input.pinnedPatternIds.append(pattern.id);
    }
    input.railSection = NavigationManager::shared().trafficRailSection();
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

// ---- subscriptions ----

void TrafficListViewModel::setupSubscriptions() {
    TrafficEntriesStore& store = proxyManager_.trafficStore();
    NavigationManager& navigation = NavigationManager::shared();

    // 1. New entries: filter at once, then look for exchanges still waiting for their response.
    connect(&store, &TrafficEntriesStore::entriesChanged, this, [this](const QList<TrafficEntry>& entries) {
        const QList<TrafficEntry> list = entries;
        applyFilteredEntries(list);
        hydrateIncompleteRows(list);
    });
    {
        const QList<TrafficEntry> list = store.entries();
        applyFilteredEntries(list);
        hydrateIncompleteRows(list);
    }

    // 2. The pinned group is not part of the payload, but the core is told again and pulled.
    connect(this, &TrafficListViewModel::selectedPinnedGroupChanged, this, [this] {
        pushCurrentFilterState();
        forcedPull(true);
    });

    // 3. The five inputs of the core's filter state; an unchanged combination sends nothing.
    lastCombinedFilterInput_ = currentCombinedFilterInput();
    connect(this, &TrafficListViewModel::showAllEntriesChanged, this,
            [this] { onCombinedFilterInputChanged(); });
    connect(this, &TrafficListViewModel::selectedPatternChanged, this,
            [this] { onCombinedFilterInputChanged(); });
    connect(&filterManager_, &FilterManager::filterTypeChanged, this,
            [this] { onCombinedFilterInputChanged(); });
    connect(&pinManager_, &PinManager::pinnedPatternsChanged, this,
            [this] { onCombinedFilterInputChanged(); });
    connect(&navigation, &NavigationManager::trafficRailSectionChanged, this,
            [this] { onCombinedFilterInputChanged(); });

    // The first push, so the core filters from the start.
    pushCurrentFilterState();
    forcedPull(false);

    // 4. A selected pattern that is no longer pinned is forgotten.
    auto dropUnpinnedSelection = [this] {
        if (!selectedPattern_) {
            return;
        }
        const QString id = selectedPattern_->id;
        for (const PinnedPattern& pattern : pinManager_.pinnedPatterns()) {
            if (pattern.id == id) {
                return;
            }
        }
        setSelectedPattern(std::nullopt);
    };
    connect(&pinManager_, &PinManager::pinnedPatternsChanged, this, dropUnpinnedSelection,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, dropUnpinnedSelection, Qt::QueuedConnection);

    // 5. and 6. Paused exchanges.
    Platform::NotificationCenter::defaultCenter().observe(
        QString::fromLatin1(BreakpointBridge::breakpointCreatedNotification), this,
        [this](const Platform::Notification& notification) { handleBreakpointCreated(notification); });
    connect(&breakpointBridge_, &BreakpointBridge::activeBreakpointsChanged, this,
            [this] { syncBreakpointQueue(breakpointBridge_.activeBreakpoints()); });
    syncBreakpointQueue(breakpointBridge_.activeBreakpoints());

    // 7. and 8. Filters applied in the application only; they read the current values when they run.
    auto refilter = [this] { applyFilteredEntries(proxyManager_.trafficStore().entries()); };
    connect(&filterManager_, &FilterManager::appGroupFilterChanged, this, refilter, Qt::QueuedConnection);
    connect(this, &TrafficListViewModel::searchTextChanged, this, refilter, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, refilter, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, refilter, Qt::QueuedConnection);

    // 9. Interception rules decide the SSL section and the rows' looks: redraw all and tell the core again.
    connect(
        &SslMitmRulesManager::shared(), &SslMitmRulesManager::objectWillChange, this,
        [this] {
            ++listRefreshEpoch_;
            for (TrafficRowViewModel* row : displayedRowViewModels_) {
                row->announceChange();
            }
            emit changed();
            emit allRowsChanged();
            emit listRefreshEpochChanged(listRefreshEpoch_);
            pushCurrentFilterState();
        },
        Qt::QueuedConnection);
}

// ---- selection ----

TrafficEntry TrafficListViewModel::rowEntryFor(const TrafficEntry& entry) const {
    if (selectedEntry_ && selectedEntry_->id == entry.id) {
        return entry.merged(*selectedEntry_, true);
    }
    return entry;
}

void TrafficListViewModel::recordRowChange(int row) {
    recordRowChanges({row});
}

void TrafficListViewModel::recordRowChanges(const std::set<int>& rows) {
    if (!pendingNSTableReloadRowIndexes_) {
        pendingNSTableReloadRowIndexes_ = std::set<int>();
    }
    pendingNSTableReloadRowIndexes_->insert(rows.begin(), rows.end());
    ++listRefreshEpoch_;
    emit rowsChangedInPlace(QList<int>(rows.begin(), rows.end()));
    emit listRefreshEpochChanged(listRefreshEpoch_);
}

void TrafficListViewModel::refreshRowOfSelection(const TrafficEntry& shown) {
    for (int i = 0; i < displayedRowViewModels_.size(); ++i) {
        TrafficRowViewModel* row = displayedRowViewModels_[i];
        if (row->entry().id != shown.id) {
            continue;
        }
        const TrafficEntry merged = rowEntryFor(shown);
        if (!(row->entry() == merged)) {
            row->update(merged);
            recordRowChange(i);
        }
        return;
    }
}

void TrafficListViewModel::selectEntry(const std::optional<TrafficEntry>& entry) {
    if (!entry) {
        const std::optional<QString> previousId =
            selectedEntry_ ? std::optional<QString>(selectedEntry_->id) : std::nullopt;
        pendingUserSelectedEntryId_.reset();
        setSelectedEntry(std::nullopt);
        if (!previousId) {
            return;
        }
        // The row goes back from the inspector's fuller copy to the list's copy.
        for (int i = 0; i < displayedRowViewModels_.size(); ++i) {
            TrafficRowViewModel* row = displayedRowViewModels_[i];
            if (row->entry().id != *previousId) {
                continue;
            }
            if (i < filteredEntries_.size() && !(row->entry() == filteredEntries_[i])) {
                row->update(filteredEntries_[i]);
                recordRowChange(i);
            }
            return;
        }
        return;
    }

    pendingUserSelectedEntryId_ = entry->id;
    setSelectedEntry(entry);
    if (const QString host = displayHost(*entry); !host.isEmpty()) {
        NavigationManager::shared().recordTrafficHostPick(host);
    }
    refreshRowOfSelection(*entry);
    selectFromCore(entry->id);
}

void TrafficListViewModel::selectFromCore(const QString& id) {
    QPointer<TrafficListViewModel> self(this);
    ProxyManager* proxy = &proxyManager_;
    QThreadPool::globalInstance()->start([self, proxy, id] {
        std::optional<TrafficEntry> full = proxy->entryFromCore(id);
        // A copy of another exchange is not a fuller copy of this one.
        if (!full || full->id != id) {
            return;
        }
        Platform::postMain([self, id, full = std::move(*full)] {
            if (!self || !self->selectedEntry_ || self->selectedEntry_->id != id) {
                return; // the user has moved on
            }
            self->setSelectedEntry(full);
            if (const QString host = displayHost(full); !host.isEmpty()) {
                NavigationManager::shared().recordTrafficHostPick(host);
            }
            self->refreshRowOfSelection(full);
        });
    });
}

TrafficRowViewModel* TrafficListViewModel::rowViewModel(const TrafficEntry& entry) {
    const TrafficEntry shown = rowEntryFor(entry);
    if (TrafficRowViewModel* row = rowViewModels_.value(entry.id)) {
        row->update(shown);
        return row;
    }
    auto* row = new TrafficRowViewModel(shown, proxyManager_, breakpointBridge_, pinManager_, this);
    rowViewModels_.insert(entry.id, row);
    return row;
}

void TrafficListViewModel::refreshSelectedEntry(const QList<TrafficEntry>& displayList) {
    if (!selectedEntry_) {
        return;
    }
    for (const TrafficEntry& entry : displayList) {
        if (entry.id == selectedEntry_->id) {
            setSelectedEntry(selectedEntry_->merged(entry, true));
            return;
        }
    }
}

QString TrafficListViewModel::emptyStateMessage() const {
    if (selectedPattern_) {
        return QStringLiteral("No traffic matching pinned pattern");
    }
    if (showAllEntries_) {
        return QStringLiteral("No traffic captured");
    }
    const TrafficRailSection section = NavigationManager::shared().trafficRailSection();
    if (pinManager_.pinnedPatterns().isEmpty() && section == TrafficRailSection::pinned) {
        return QStringLiteral("No pinned hosts yet \u2014 choose Pin Domain from a traffic row\u2019s menu");
    }
    if (section != TrafficRailSection::sslProxying) {
        return QStringLiteral("No pinned traffic");
    }
    const SslMitmRulesManager& ssl = SslMitmRulesManager::shared();
    if (ssl.modeText() == QLatin1String("include_only") && ssl.patterns().isEmpty()) {
        return QStringLiteral(
            "No SSL proxying rules \u2014 enable decrypt for hosts from a request\u2019s menu or "
            "in Settings");
    }
    return QStringLiteral("No HTTPS traffic for hosts with SSL proxying enabled");
}

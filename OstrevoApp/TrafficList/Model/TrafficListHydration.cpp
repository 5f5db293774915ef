// TrafficListViewModel: re-reading exchanges still waiting for their response, and the queue of paused
// exchanges for the breakpoint editor.

#include "TrafficList/Model/TrafficListViewModel.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Platform/MainThread.h"
#include "Session/ProxyManager.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace {

// Enough to recognise a pause announced after the core already reported it resumed.
constexpr qsizetype resumedIdsKept = 256;

} // namespace

bool TrafficListViewModel::isIncompleteForHydration(const TrafficEntry& entry) {
    return !entry.response && entry.request.method.trimmed().toUpper() != QLatin1String("CONNECT");
}

void TrafficListViewModel::hydrateIncompleteRows(const QList<TrafficEntry>& entries) {
    if (std::none_of(entries.cbegin(), entries.cend(), &TrafficListViewModel::isIncompleteForHydration)) {
        return;
    }
    latestEntriesForHydrate_ = entries;
    if (incompleteRowHydrateCoalescing_) {
        return; // the scheduled pass reads the newest list
    }
    incompleteRowHydrateCoalescing_ = true;
    QTimer::singleShot(hydrationDelayMs, this, [this] { runHydrationPass(); });
}

void TrafficListViewModel::runHydrationPass() {
    // The list and the flag are taken here, on the main thread, before the reads go to the background.
    incompleteRowHydrateCoalescing_ = false;
    QStringList ids;
    for (const TrafficEntry& entry : std::as_const(latestEntriesForHydrate_)) {
        if (isIncompleteForHydration(entry)) {
            ids.append(entry.id);
            if (ids.size() == hydrationBatchLimit) {
                break;
            }
        }
    }
    if (ids.isEmpty()) {
        return;
    }
    QPointer<TrafficListViewModel> self(this);
    ProxyManager* proxy = &proxyManager_;
    QThreadPool::globalInstance()->start(
        [self, proxy, ids] {
            QList<TrafficEntry> completed;
            for (const QString& id : ids) {
                std::optional<TrafficEntry> entry = proxy->entryFromCore(id);
                if (entry && entry->response && entry->id == id) {
                    completed.append(std::move(*entry));
                }
            }
            if (completed.isEmpty()) {
                return; // nothing learnt: the cycle ends until the store changes
            }
            Platform::postMain([self, completed = std::move(completed)] {
                if (!self) {
                    return;
                }
                self->applyHydratedEntries(completed);
                self->hydrateIncompleteRows(self->proxyManager_.trafficStore().entries());
            });
        },
        -1);
}

void TrafficListViewModel::applyHydratedEntries(const QList<TrafficEntry>& entries) {
    if (entries.isEmpty()) {
        return;
    }
    QHash<QString, TrafficEntry> reread;
    for (const TrafficEntry& entry : entries) {
        reread.insert(entry.id, entry);
    }
    TrafficEntriesStore& store = proxyManager_.trafficStore();
    const QList<TrafficEntry>& current = store.entries();
    QList<TrafficEntry> next = current;
    bool differs = false;
    for (qsizetype i = 0; i < next.size(); ++i) {
        const auto it = reread.constFind(current[i].id);
        if (it == reread.constEnd()) {
            continue;
        }
        TrafficEntry merged = current[i].merged(it.value(), false);
        if (!(merged == current[i])) {
            differs = true;
        }
        next[i] = std::move(merged);
    }
    if (differs) {
        store.setEntries(std::move(next));
    }
}

// ---- paused-exchange queue ----

void TrafficListViewModel::handleBreakpointCreated(const Platform::Notification& notification) {
    if (notification.object.metaType() != QMetaType::fromType<BreakpointState>()) {
        return;
    }
    const BreakpointState state = notification.object.value<BreakpointState>();
    // A pause the core already reported as resumed would open an editor for an exchange that is gone.
    if (!resumedBreakpointIds_.contains(state.id)) {
        breakpointShowQueue_.append(state);
    }
    showNextQueuedBreakpoint();
    const QVariant entryId = notification.userInfo.value(QStringLiteral("entryId"));
    if (entryId.metaType() == QMetaType::fromType<QString>()) {
        selectPausedExchange(entryId.toString());
    }
}

void TrafficListViewModel::showNextQueuedBreakpoint() {
    if (activeBreakpointToShow_ || isBreakpointSheetTransitioning_) {
        return;
    }
    while (!breakpointShowQueue_.isEmpty()) {
        BreakpointState next = breakpointShowQueue_.takeFirst();
        if (resumedBreakpointIds_.contains(next.id)) {
            continue;
        }
        setActiveBreakpointToShow(next);
        return;
    }
}

void TrafficListViewModel::dismissActiveBreakpoint() {
    setActiveBreakpointToShow(std::nullopt);
    if (breakpointShowQueue_.isEmpty()) {
        return;
    }
    isBreakpointSheetTransitioning_ = true;
    QTimer::singleShot(breakpointHandOffDelayMs, this, [this] {
        isBreakpointSheetTransitioning_ = false;
        showNextQueuedBreakpoint();
    });
}

void TrafficListViewModel::syncBreakpointQueue(const QList<BreakpointState>& activeBreakpoints) {
    QSet<QString> nowPaused;
    for (const BreakpointState& state : activeBreakpoints) {
        nowPaused.insert(state.id);
        resumedBreakpointIds_.removeAll(state.id);
    }
    // Items that left the core's paused list were resumed elsewhere; waiting editors for them are dropped.
    for (const BreakpointState& state : std::as_const(lastActiveBreakpoints_)) {
        if (nowPaused.contains(state.id) || resumedBreakpointIds_.contains(state.id)) {
            continue;
        }
        resumedBreakpointIds_.append(state.id);
        breakpointShowQueue_.removeIf([&](const BreakpointState& queued) { return queued.id == state.id; });
    }
    if (resumedBreakpointIds_.size() > resumedIdsKept) {
        resumedBreakpointIds_.remove(0, resumedBreakpointIds_.size() - resumedIdsKept);
    }
    lastActiveBreakpoints_ = activeBreakpoints;

    if (activeBreakpoints.isEmpty()) {
        return;
    }
    selectPausedExchange(activeBreakpoints.last().entryId);
}

void TrafficListViewModel::selectPausedExchange(const QString& entryId) {
    const std::optional<TrafficEntry> stored = proxyManager_.storedEntry(entryId);
    if (stored && (!selectedEntry_ || selectedEntry_->id != entryId)) {
        selectEntry(stored);
    }
}

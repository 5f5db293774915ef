#include "Breakpoints/PausedExchangeQueue.h"

#include "Breakpoints/BreakpointBridge.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Enough to recognise a pause announced after the core already reported it resumed.
constexpr qsizetype resumedIdsKept = 256;

} // namespace

PausedExchangeQueue::PausedExchangeQueue(BreakpointBridge& bridge, QObject* parent)
    : QObject(parent), bridge_(bridge) {
    connect(&bridge_, &BreakpointBridge::breakpointCreated, this,
            &PausedExchangeQueue::handleBreakpointCreated);
    connect(&bridge_, &BreakpointBridge::activeBreakpointsChanged, this,
            [this] { sync(bridge_.activeBreakpoints()); });
}

void PausedExchangeQueue::setActive(const std::optional<BreakpointState>& state) {
    active_ = state;
    emit activeBreakpointToShowChanged();
}

void PausedExchangeQueue::handleBreakpointCreated(const BreakpointState& state) {
    // A pause the core already reported as resumed would open an editor for an exchange that is gone.
    if (!resumedIds_.contains(state.id)) {
        queue_.append(state);
    }
    showNext();
    emit pausedExchangeToSelect(state.entryId);
}

void PausedExchangeQueue::showNext() {
    if (active_ || isTransitioning_) {
        return;
    }
    while (!queue_.isEmpty()) {
        BreakpointState next = queue_.takeFirst();
        if (resumedIds_.contains(next.id)) {
            continue;
        }
        setActive(next);
        return;
    }
}

void PausedExchangeQueue::dismissActive() {
    setActive(std::nullopt);
    if (queue_.isEmpty()) {
        return;
    }
    isTransitioning_ = true;
    QTimer::singleShot(handOffDelayMs, this, [this] {
        isTransitioning_ = false;
        showNext();
    });
}

QString PausedExchangeQueue::clientLeftText(const BreakpointState& state) {
    QString what;
    if (state.originalRequest) {
        const QString& path = state.originalRequest->path;
        what = state.originalRequest->method.toUpper() + QLatin1Char(' ') +
               (path.isEmpty() ? state.originalRequest->url : path);
    }
    return what.trimmed().isEmpty()
               ? QStringLiteral("The client left before its paused exchange was resumed.")
               : QStringLiteral("The client left before %1 was resumed.").arg(what.trimmed());
}

void PausedExchangeQueue::sync(const QList<BreakpointState>& activeBreakpoints) {
    QSet<QString> nowPaused;
    for (const BreakpointState& state : activeBreakpoints) {
        nowPaused.insert(state.id);
        resumedIds_.removeAll(state.id);
    }
    // Items that left the core's paused list were resumed elsewhere; waiting editors for them are dropped.
    for (const BreakpointState& state : std::as_const(lastActive_)) {
        if (nowPaused.contains(state.id) || resumedIds_.contains(state.id)) {
            continue;
        }
        resumedIds_.append(state.id);
        queue_.removeIf([&](const BreakpointState& queued) { return queued.id == state.id; });
    }
    if (resumedIds_.size() > resumedIdsKept) {
        resumedIds_.remove(0, resumedIds_.size() - resumedIdsKept);
    }
    // The editor has nothing to execute or abort once the last listed pause is gone, whichever of them it
    // showed (with several, it moves on to the others itself): close it rather than leave the window
    // covered. A pause announced but never listed keeps its editor until Escape.
    const QList<BreakpointState> previous = lastActive_;
    lastActive_ = activeBreakpoints;
    if (active_ && !previous.isEmpty() && activeBreakpoints.isEmpty()) {
        const QString message = clientLeftText(previous.size() == 1 ? previous.first() : *active_);
        dismissActive();
        emit shownPauseEnded(message);
    }

    if (!activeBreakpoints.isEmpty()) {
        emit pausedExchangeToSelect(activeBreakpoints.last().entryId);
    }
}

#pragma once

#include "Breakpoints/BreakpointState.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

class BreakpointBridge;

// The paused exchanges waiting for the breakpoint editor: shown one at a time in the order the core paused
// them, with a short pause between one editor closing and the next opening so the two are not mistaken for
// each other. Pauses the core resumed elsewhere are dropped, also when announced late. Main thread only.
class PausedExchangeQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int handOffDelayMs = 350;

    explicit PausedExchangeQueue(BreakpointBridge& bridge, QObject* parent = nullptr);

    const std::optional<BreakpointState>& activeBreakpointToShow() const { return active_; }
    const QList<BreakpointState>& queue() const { return queue_; }
    bool isTransitioning() const { return isTransitioning_; }

    // A new pause: queued unless already resumed, and offered to the list for selection.
    void handleBreakpointCreated(const BreakpointState& state);
    void showNext();
    // The editor closed: the next waiting pause opens after the hand-off delay.
    void dismissActive();
    void sync(const QList<BreakpointState>& activeBreakpoints);

    // What the window says when a shown pause ended because its client went away.
    static QString clientLeftText(const BreakpointState& state);

signals:
    void activeBreakpointToShowChanged();
    // The exchange the list should select: a new pause, or the newest one still paused.
    void pausedExchangeToSelect(const QString& entryId);
    // The shown pause was the last one and the core no longer holds it: its client gave up waiting. The
    // editor has been closed.
    void shownPauseEnded(const QString& message);

private:
    void setActive(const std::optional<BreakpointState>& state);

    BreakpointBridge& bridge_;
    std::optional<BreakpointState> active_;
    QList<BreakpointState> queue_;
    bool isTransitioning_ = false;
    // Paused items the core reported and then no longer listed: resumed, so never to be opened.
    QStringList resumedIds_;
    QList<BreakpointState> lastActive_;
};

#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointState.h"
#include "TrafficList/Model/TrafficRow.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <optional>

class BreakpointBridge;
class MapLocalManager;
class PinManager;

// Computes the rows' indicator bits from the rule services and says which group of bits a rule change
// touched, so the table recomputes that group once over all rows. Main thread only.
class TrafficRowIndicators : public QObject {
    Q_OBJECT

public:
    // Groups of bits, one per rule set; combined as flags.
    enum Source { mapLocal = 0x1, breakpoints = 0x2, pins = 0x4, allSources = 0x7 };

    TrafficRowIndicators(MapLocalManager& mapLocal, BreakpointBridge& breakpoints, PinManager& pins,
                         QObject* parent = nullptr);

    // What one recomputation reads once (paused exchanges by entry id, pinned hosts) so each row costs
    // only its own lookups.
    class Pass {
    public:
        Pass(const TrafficRowIndicators& owner, int sources);
        // The bits of the entry, the groups outside this pass kept from current.
        RowIndicators apply(const TrafficEntry& entry, RowIndicators current = {}) const;

    private:
        const TrafficRowIndicators& owner_;
        int sources_;
        QHash<QString, BreakpointState::BreakpointStage> paused_;
        QSet<QString> pinnedHosts_;
        bool anyMapping_ = false;
        bool anyBreakpointRule_ = false;
    };

    Pass pass(int sources = allSources) const { return Pass(*this, sources); }
    RowIndicators compute(const TrafficEntry& entry) const { return pass().apply(entry); }

    // The glyph's tooltip for a paused exchange and a matching rule, as the table shows it.
    static QString breakpointTooltip(const std::optional<BreakpointState>& paused,
                                     const std::optional<BreakpointRule>& rule);

signals:
    // A rule set changed; the rows' bits of those sources may be stale.
    void sourcesChanged(int sources);

private:
    MapLocalManager& mapLocal_;
    BreakpointBridge& breakpoints_;
    PinManager& pins_;
};

#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Breakpoints/BreakpointRuleMatcher.h"
#include "Breakpoints/BreakpointState.h"
#include "Mapping/MapLocalMatcher.h"
#include "TrafficList/Model/TrafficTableRow.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <optional>

class BreakpointBridge;
class MapLocalManager;
class PinManager;

// Computes the rows' indicator bits from the rule services and says which group of bits a rule change
// touched, so the table recomputes that group once over all rows. Main thread only; its passes may be used
// anywhere.
class TrafficRowIndicators : public QObject {
    Q_OBJECT

public:
    // Groups of bits, one per rule set; combined as flags.
    enum Source { mapLocal = 0x1, breakpoints = 0x2, pins = 0x4, allSources = 0x7 };

    TrafficRowIndicators(MapLocalManager& mapLocal, BreakpointBridge& breakpoints, PinManager& pins,
                         QObject* parent = nullptr);

    // The rules as one recomputation reads them (paused exchanges by entry id, pinned hosts, the matchers),
    // copied once so each row costs only its own matching and no call into the core. A value of its own:
    // it may be used on any thread once made.
    class Pass {
    public:
        Pass() = default; // sets no bits
        Pass(const TrafficRowIndicators& owner, int sources);
        // The bits of the exchange, the groups outside this pass kept from current. A rule on the request
        // body is judged on the body it carries: none for a row.
        RowIndicators apply(const TrafficHead& entry, RowIndicators current = {}) const;
        // Whether a row's bits wait on its full copy: a rule of this pass looks at the request body, which a
        // row does not carry.
        bool needsFullEntry() const { return needsBody_; }
        bool needsBody() const { return needsBody_; }
        // A row's bits with those that look at the request body taken from its full copy's.
        RowIndicators withFullCopyBits(RowIndicators bits, const RowIndicators& fullCopy) const;
        // Whether both passes judge the request by the same rules.
        bool judgesAlike(const Pass& other) const;

    private:
        int sources_ = 0;
        QHash<EntryId, BreakpointState::BreakpointStage> paused_;
        QSet<QString> pinnedHosts_;
        MapLocalMatcher mappings_;
        BreakpointRuleMatcher breakpointRules_;
        bool needsBody_ = false;
    };

    Pass pass(int sources = allSources) const { return Pass(*this, sources); }
    RowIndicators compute(const TrafficHead& entry) const { return pass().apply(entry); }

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

#pragma once

#include "Traffic/TrafficEntry.h"

#include <QColor>
#include <QString>

#include <bitset>
#include <cstddef>
#include <memory>

// The marks a row carries besides its texts. Each comes from one rule set and is recomputed over all rows
// when that set changes.
enum class RowIndicator : std::size_t {
    mapLocalMapping,      // an enabled Map Local rule matches the exchange
    activeBreakpoint,     // the exchange is paused now
    pausedAtResponse,     // ... at the response stage
    breakpointRule,       // a breakpoint rule matches the exchange
    ruleBreaksOnRequest,  // ... and pauses the request
    ruleBreaksOnResponse, // ... and pauses the response
    pinned,               // the host is pinned
    count
};
using RowIndicators = std::bitset<static_cast<std::size_t>(RowIndicator::count)>;

// The tooltip of the breakpoint glyph for those marks; empty without a pause or rule.
QString breakpointIndicatorTooltip(const RowIndicators& indicators);

// What the cells of a row show, computed once per entry.
struct TrafficRowTexts {
    QString url;
    QString clientName;
    QString method;
    QString statusText;
    QString statusCode;
    QString time;
    QString colorName;
    QColor statusColor;
};

// One row of the traffic table: a copy of the exchange, its cell texts (computed when first drawn, so a
// list of 100,000 rows costs nothing for rows never on screen) and its indicator bits. A plain value, owned
// by the table model.
class TrafficRow {
public:
    explicit TrafficRow(const TrafficEntry& entry) : entry_(entry) {}

    const TrafficEntry& entry() const { return entry_; }
    const TrafficRowTexts& texts() const;

    // Takes a newer copy of the same exchange when it looks different; another id, or a copy that looks the
    // same, changes nothing. True when the row changed.
    bool update(const TrafficEntry& entry);

    bool has(RowIndicator indicator) const { return indicators[static_cast<std::size_t>(indicator)]; }
    QString breakpointTooltip() const { return breakpointIndicatorTooltip(indicators); }

    // Two copies of an exchange that draw the same row. Wider than TrafficEntry's equality, which ignores
    // the request line, the client and the WebSocket mark.
    static bool looksSame(const TrafficEntry& a, const TrafficEntry& b);

    RowIndicators indicators;

private:
    TrafficEntry entry_;
    mutable std::shared_ptr<const TrafficRowTexts> texts_;
};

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

// One row of the traffic table: its cell texts (computed when first drawn, so a list of 100,000 rows costs
// nothing for rows never on screen) and its indicator bits. A plain value owned by the table model, which
// also holds the list of exchanges the rows show; a row keeps its own copy only when it shows the
// selection's fuller copy instead of the list's.
class TrafficTableRow {
public:
    // The texts of the exchange this row shows, computed on the first call after a change.
    const TrafficRowTexts& texts(const TrafficHead& shown) const;
    // The exchange changed: the texts are computed again when next drawn.
    void forgetTexts() { texts_.reset(); }

    bool has(RowIndicator indicator) const { return indicators[static_cast<std::size_t>(indicator)]; }
    QString breakpointTooltip() const { return breakpointIndicatorTooltip(indicators); }

    static TrafficRowTexts textsFor(const TrafficHead& entry);

    RowIndicators indicators;
    // Set while the row shows the selection's copy of its exchange.
    std::shared_ptr<const TrafficEntry> shownCopy;

private:
    mutable std::shared_ptr<const TrafficRowTexts> texts_;
};

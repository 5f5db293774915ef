#pragma once

#include "Breakpoints/BreakpointState.h"
#include "Traffic/TrafficEntry.h"

#include <QString>

#include <optional>

// The texts of a paused item's row in the queue: from what the pause carries, else from its entry, else a
// dash; a status nobody has yet is left blank.
class BreakpointQueueTexts {
public:
    static QString methodText(const BreakpointState& state, const std::optional<TrafficEntry>& entry);
    static QString primaryText(const BreakpointState& state, const std::optional<TrafficEntry>& entry);
    static QString statusText(const BreakpointState& state, const std::optional<TrafficEntry>& entry);
};

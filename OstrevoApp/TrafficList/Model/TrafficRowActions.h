#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>

#include <optional>

class BreakpointBridge;
class MapLocalManager;

// Which stage a breakpoint rule added from a row pauses.
enum class BreakpointPhase { request, response, both };

// The body pattern that names the request's GraphQL operation ("operationName":"Name"), or nothing.
std::optional<QString> graphQLOperationName(const HttpRequest& request);

// What the row menu does to the rule services for one exchange.
class TrafficRowActions {
public:
    TrafficRowActions(BreakpointBridge& breakpoints, MapLocalManager& mapLocal)
        : breakpoints_(breakpoints), mapLocal_(mapLocal) {}

    // Sends a rule pausing this request's method and URL, and its GraphQL operation read from the core's
    // copy (snapshots carry no bodies); the read runs on a worker, the rule is sent on the main thread.
    void addBreakpointRule(const TrafficEntry& entry, BreakpointPhase phase) const;
    void removeBreakpointRule(const TrafficEntry& entry) const;
    void removeMapping(const TrafficEntry& entry) const;

private:
    BreakpointBridge& breakpoints_;
    MapLocalManager& mapLocal_;
};

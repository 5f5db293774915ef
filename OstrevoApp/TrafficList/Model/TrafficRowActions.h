#pragma once

#include "Traffic/TrafficEntry.h"

#include <QString>

#include <functional>
#include <optional>

class BreakpointBridge;
class QObject;
class EntryReader;
class MapLocalManager;
namespace Platform {
class Scheduler;
}

// Which stage a breakpoint rule added from a row pauses.
enum class BreakpointPhase { request, response, both };

// The body pattern that names the request's GraphQL operation ("operationName":"Name"), or nothing.
std::optional<QString> graphQLOperationName(const HttpRequest& request);

// What the row menu does to the rule services for one exchange.
class TrafficRowActions {
public:
    // Full copies are read through reader in scheduler's background.
    TrafficRowActions(BreakpointBridge& breakpoints, MapLocalManager& mapLocal, const EntryReader& reader,
                      Platform::Scheduler& scheduler)
        : breakpoints_(breakpoints), mapLocal_(mapLocal), reader_(reader), scheduler_(scheduler) {}

    // Sends a rule pausing this request's method and URL, and its GraphQL operation read from the full
    // copy (rows carry no bodies); the read runs in the background, the rule is sent on the main thread.
    void addBreakpointRule(const TrafficEntry& entry, BreakpointPhase phase) const;
    void removeBreakpointRule(const TrafficEntry& entry) const;
    // Deletes the Map Local rule that answers this exchange, judged on its full copy read in the background
    // when a rule matches on the request body.
    void removeMapping(const TrafficEntry& entry) const;
    // then gets the exchange as the Map Local sheet needs it to find its rule: the full copy, read in the
    // background, when a rule matches on the request body; else entry, at once.
    void withMapLocalEntry(const TrafficEntry& entry, const QObject* context,
                           std::function<void(const TrafficEntry&)> then) const;

private:
    BreakpointBridge& breakpoints_;
    MapLocalManager& mapLocal_;
    const EntryReader& reader_;
    Platform::Scheduler& scheduler_;
};

#include "TrafficList/Model/TrafficRowIndicators.h"

#include "Breakpoints/BreakpointBridge.h"
#include "Mapping/MapLocalManager.h"
#include "Sidebar/PinManager.h"

namespace {

void setBit(RowIndicators& bits, RowIndicator indicator, bool value) {
    bits.set(static_cast<std::size_t>(indicator), value);
}

} // namespace

TrafficRowIndicators::TrafficRowIndicators(MapLocalManager& mapLocalManager, BreakpointBridge& bridge,
                                           PinManager& pinManager, QObject* parent)
    : QObject(parent), mapLocal_(mapLocalManager), breakpoints_(bridge), pins_(pinManager) {
    // Queued, so a burst of changes inside one turn reaches the rows after the services settled.
    connect(
        &mapLocal_, &MapLocalManager::requestMappingsChanged, this,
        [this] { emit sourcesChanged(Source::mapLocal); }, Qt::QueuedConnection);
    connect(
        &breakpoints_, &BreakpointBridge::activeBreakpointsChanged, this,
        [this] { emit sourcesChanged(Source::breakpoints); }, Qt::QueuedConnection);
    connect(
        &breakpoints_, &BreakpointBridge::rulesChanged, this,
        [this] { emit sourcesChanged(Source::breakpoints); }, Qt::QueuedConnection);
    connect(
        &pins_, &PinManager::pinnedPatternsChanged, this, [this] { emit sourcesChanged(Source::pins); },
        Qt::QueuedConnection);
}

TrafficRowIndicators::Pass::Pass(const TrafficRowIndicators& owner, int sources)
    : owner_(owner), sources_(sources) {
    if (sources_ & breakpoints) {
        for (const BreakpointState& state : owner_.breakpoints_.activeBreakpoints()) {
            if (!paused_.contains(state.entryId)) {
                paused_.insert(state.entryId, state.stage);
            }
        }
        // The core matches rules; with none mirrored here no exchange can match one.
        anyBreakpointRule_ = !owner_.breakpoints_.rules().isEmpty();
    }
    if (sources_ & pins) {
        for (const PinnedPattern& pattern : owner_.pins_.pinnedPatterns()) {
            pinnedHosts_.insert(pattern.domain);
        }
    }
    if (sources_ & mapLocal) {
        anyMapping_ = !owner_.mapLocal_.requestMappings().isEmpty();
    }
}

RowIndicators TrafficRowIndicators::Pass::apply(const TrafficEntry& entry, RowIndicators bits) const {
    if (sources_ & mapLocal) {
        setBit(bits, RowIndicator::mapLocalMapping,
               anyMapping_ && owner_.mapLocal_.matchingMapping(entry).has_value());
    }
    if (sources_ & breakpoints) {
        const auto paused = paused_.constFind(entry.id);
        const bool isPaused = paused != paused_.constEnd();
        setBit(bits, RowIndicator::activeBreakpoint, isPaused);
        setBit(bits, RowIndicator::pausedAtResponse,
               isPaused && *paused == BreakpointState::BreakpointStage::response);
        const std::optional<BreakpointRule> rule =
            anyBreakpointRule_ ? owner_.breakpoints_.ruleMatching(entry) : std::nullopt;
        setBit(bits, RowIndicator::breakpointRule, rule.has_value());
        setBit(bits, RowIndicator::ruleBreaksOnRequest, rule && rule->breakOnRequest);
        setBit(bits, RowIndicator::ruleBreaksOnResponse, rule && rule->breakOnResponse);
    }
    if (sources_ & pins) {
        setBit(bits, RowIndicator::pinned, pinnedHosts_.contains(entry.host));
    }
    return bits;
}

QString TrafficRowIndicators::breakpointTooltip(const std::optional<BreakpointState>& paused,
                                                const std::optional<BreakpointRule>& rule) {
    RowIndicators bits;
    setBit(bits, RowIndicator::activeBreakpoint, paused.has_value());
    setBit(bits, RowIndicator::pausedAtResponse,
           paused && paused->stage == BreakpointState::BreakpointStage::response);
    setBit(bits, RowIndicator::breakpointRule, rule.has_value());
    setBit(bits, RowIndicator::ruleBreaksOnRequest, rule && rule->breakOnRequest);
    setBit(bits, RowIndicator::ruleBreaksOnResponse, rule && rule->breakOnResponse);
    return breakpointIndicatorTooltip(bits);
}

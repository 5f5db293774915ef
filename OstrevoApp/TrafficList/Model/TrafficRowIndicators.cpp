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

TrafficRowIndicators::Pass::Pass(const TrafficRowIndicators& owner, int sources) : sources_(sources) {
    if (sources_ & breakpoints) {
        for (const BreakpointState& state : owner.breakpoints_.activeBreakpoints()) {
            const EntryId id(state.entryId);
            if (!paused_.contains(id)) {
                paused_.insert(id, state.stage);
            }
        }
        breakpointRules_ = owner.breakpoints_.ruleMatcher();
        needsBody_ = breakpointRules_.needsBody();
    }
    if (sources_ & pins) {
        for (const PinnedPattern& pattern : owner.pins_.pinnedPatterns()) {
            pinnedHosts_.insert(pattern.domain);
        }
    }
    if (sources_ & mapLocal) {
        mappings_ = owner.mapLocal_.matcher();
        needsBody_ = needsBody_ || mappings_.needsBody();
    }
}

RowIndicators TrafficRowIndicators::Pass::apply(const TrafficHead& entry, RowIndicators bits) const {
    if (sources_ & mapLocal) {
        setBit(bits, RowIndicator::mapLocalMapping, mappings_.firstMatch(entry).has_value());
    }
    if (sources_ & breakpoints) {
        // Mostly nothing is paused: a long list is then judged without a lookup per row.
        const auto paused = paused_.isEmpty() ? paused_.constEnd() : paused_.constFind(entry.id);
        const bool isPaused = paused != paused_.constEnd();
        setBit(bits, RowIndicator::activeBreakpoint, isPaused);
        setBit(bits, RowIndicator::pausedAtResponse,
               isPaused && *paused == BreakpointState::BreakpointStage::response);
        const std::optional<BreakpointRule> rule = breakpointRules_.firstMatch(entry);
        setBit(bits, RowIndicator::breakpointRule, rule.has_value());
        setBit(bits, RowIndicator::ruleBreaksOnRequest, rule && rule->breakOnRequest);
        setBit(bits, RowIndicator::ruleBreaksOnResponse, rule && rule->breakOnResponse);
    }
    if (sources_ & pins) {
        setBit(bits, RowIndicator::pinned, pinnedHosts_.contains(entry.host));
    }
    return bits;
}

RowIndicators TrafficRowIndicators::Pass::withFullCopyBits(RowIndicators bits,
                                                           const RowIndicators& fullCopy) const {
    RowIndicators ruleBits;
    if (sources_ & mapLocal) {
        setBit(ruleBits, RowIndicator::mapLocalMapping, true);
    }
    if (sources_ & breakpoints) {
        for (RowIndicator bit : {RowIndicator::breakpointRule, RowIndicator::ruleBreaksOnRequest,
                                 RowIndicator::ruleBreaksOnResponse}) {
            setBit(ruleBits, bit, true);
        }
    }
    return (bits & ~ruleBits) | (fullCopy & ruleBits);
}

bool TrafficRowIndicators::Pass::judgesAlike(const Pass& other) const {
    return sources_ == other.sources_ && mappings_.sameRules(other.mappings_) &&
           breakpointRules_.sameRules(other.breakpointRules_);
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

#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Traffic/TrafficEntry.h"

#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace ostrevo::rulematch {
struct BreakpointMatchRule;
}

// The mirrored breakpoint rules converted once for the matcher the engine pauses exchanges with, so marking
// a long traffic list costs one conversion per rule change and no call into the core. Immutable; safe to
// use from several threads at once.
class BreakpointRuleMatcher {
public:
    BreakpointRuleMatcher();
    explicit BreakpointRuleMatcher(const QList<BreakpointRule>& rules);
    ~BreakpointRuleMatcher();
    BreakpointRuleMatcher(const BreakpointRuleMatcher&);
    BreakpointRuleMatcher& operator=(const BreakpointRuleMatcher&);

    bool isEmpty() const { return rules_.isEmpty(); }
    // Whether any enabled rule looks at the request body (a row carries none).
    bool needsBody() const { return needsBody_; }
    // Made from the same rule list.
    bool sameRules(const BreakpointRuleMatcher& other) const { return matchRules_ == other.matchRules_; }

    // The first rule in list order that would have paused the exchange, judged on the body the entry
    // carries.
    std::optional<BreakpointRule> firstMatch(const TrafficHead& entry) const;

private:
    QList<BreakpointRule> rules_;
    std::shared_ptr<const std::vector<ostrevo::rulematch::BreakpointMatchRule>> matchRules_;
    bool needsBody_ = false;
};

// The rewrite and breakpoint rules whose request conditions hold for one request, found in one walk of
// each list, so the stages of an exchange ask the lists once instead of at every step.
#pragma once

#include "rules/CompiledRules.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ostrevo::core::rules {

struct RuleMatches {
    // Enabled rules whose method and pattern match, in list order.
    std::vector<const RewriteRule*> rewrite;
    // Enabled rules whose method, host and url conditions hold, in list order; body and status are
    // tested when the stage runs.
    std::vector<const BreakpointRule*> breakpoints;
};

RuleMatches findRuleMatches(const CompiledRules& rules, const RequestView& request);

// The rule that pauses the request stage: the first candidate breaking on requests whose conditions hold.
const BreakpointRule* requestBreakpoint(const std::vector<const BreakpointRule*>& candidates,
                                        std::string_view requestBody);
// The same for the response stage, conditions tested against the response status.
const BreakpointRule* responseBreakpoint(const std::vector<const BreakpointRule*>& candidates,
                                         std::string_view requestBody, int status);

} // namespace ostrevo::core::rules

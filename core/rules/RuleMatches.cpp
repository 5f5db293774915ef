#include "rules/RuleMatches.h"

namespace ostrevo::core::rules {

RuleMatches findRuleMatches(const CompiledRules& rules, const RequestView& request) {
    RuleMatches out;
    forEachRewriteRule(rules, request, [&](const RewriteRule& rule) { out.rewrite.push_back(&rule); });
    for (const auto& rule : *rules.breakpoints)
        if (rule.enabled && (rule.onRequest || rule.onResponse) && rule.requestHolds(request))
            out.breakpoints.push_back(&rule);
    return out;
}

const BreakpointRule* requestBreakpoint(const std::vector<const BreakpointRule*>& candidates,
                                        std::string_view requestBody) {
    for (const auto* rule : candidates)
        if (rule->onRequest && rule->messageHolds(requestBody, std::nullopt))
            return rule;
    return nullptr;
}

const BreakpointRule* responseBreakpoint(const std::vector<const BreakpointRule*>& candidates,
                                         std::string_view requestBody, int status) {
    for (const auto* rule : candidates)
        if (rule->onResponse && rule->messageHolds(requestBody, status))
            return rule;
    return nullptr;
}

} // namespace ostrevo::core::rules

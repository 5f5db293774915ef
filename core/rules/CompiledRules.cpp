#include "rules/CompiledRules.h"

namespace ostrevo::core::rules {

CompiledRules::CompiledRules()
    : block(std::make_shared<const std::vector<BlockRule>>()),
      mapLocal(std::make_shared<const std::vector<MapLocalRule>>()),
      mapRemote(std::make_shared<const std::vector<MapRemoteRule>>()),
      rewrite(std::make_shared<const std::vector<RewriteRule>>()),
      breakpoints(std::make_shared<const std::vector<BreakpointRule>>()) {}

const BlockRule* firstBlockRule(const CompiledRules& rules, const RequestView& request) {
    for (const auto& rule : *rules.block)
        if (rule.enabled && rule.method.matches(request.method) && rule.url.matches(request.target()))
            return &rule;
    return nullptr;
}

const MapLocalRule* firstMapLocalRule(const CompiledRules& rules, const RequestView& request,
                                      std::optional<std::string_view> bodyText) {
    const rulematch::MapLocalRequest r{request.method, request.url, request.path, request.host, bodyText};
    for (const auto& rule : *rules.mapLocal)
        if (rulematch::ruleAnswers(rule.match, r))
            return &rule;
    return nullptr;
}

const MapRemoteRule* firstMapRemoteRule(const CompiledRules& rules, const RequestView& request) {
    for (const auto& rule : *rules.mapRemote)
        if (rule.source.matches(request.scheme, request.host, request.port))
            return &rule;
    return nullptr;
}

const BreakpointRule* wouldBreak(const CompiledRules& rules, const rulematch::RecordedExchange& exchange) {
    const rulematch::RecordedTarget target(exchange);
    for (const auto& rule : *rules.breakpoints)
        if (rule.wouldPause(exchange.method, target.target(), exchange.requestBody, exchange.status))
            return &rule;
    return nullptr;
}

} // namespace ostrevo::core::rules

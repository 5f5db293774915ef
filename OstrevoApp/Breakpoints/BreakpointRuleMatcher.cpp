#include "Breakpoints/BreakpointRuleMatcher.h"

#include "rulematch/BreakpointMatch.h"

#include <string>

namespace rulematch = ostrevo::rulematch;

namespace {

rulematch::BreakpointMatchRule matchRule(const BreakpointRule& rule) {
    rulematch::BreakpointMatchRule match;
    match.enabled = rule.isEnabled;
    match.onRequest = rule.breakOnRequest;
    match.onResponse = rule.breakOnResponse;
    const BreakpointConditions& when = rule.conditions;
    if (when.urlPattern) {
        match.url.emplace(when.urlPattern->toStdString());
    }
    if (when.host) {
        match.host.emplace(when.host->toStdString(), rulematch::UrlPattern::Mode::Host);
    }
    if (when.method) {
        match.method.emplace(when.method->toStdString());
    }
    match.status = when.statusCode;
    match.body = when.bodyPattern.value_or(QString()).toStdString();
    return match;
}

} // namespace

BreakpointRuleMatcher::BreakpointRuleMatcher()
    : matchRules_(std::make_shared<const std::vector<rulematch::BreakpointMatchRule>>()) {}

BreakpointRuleMatcher::BreakpointRuleMatcher(const QList<BreakpointRule>& rules) : rules_(rules) {
    std::vector<rulematch::BreakpointMatchRule> converted;
    converted.reserve(size_t(rules.size()));
    for (const BreakpointRule& rule : rules) {
        converted.push_back(matchRule(rule));
        needsBody_ = needsBody_ || (rule.isEnabled && !converted.back().body.empty());
    }
    matchRules_ = std::make_shared<const std::vector<rulematch::BreakpointMatchRule>>(std::move(converted));
}

BreakpointRuleMatcher::~BreakpointRuleMatcher() = default;
BreakpointRuleMatcher::BreakpointRuleMatcher(const BreakpointRuleMatcher&) = default;
BreakpointRuleMatcher& BreakpointRuleMatcher::operator=(const BreakpointRuleMatcher&) = default;

std::optional<BreakpointRule> BreakpointRuleMatcher::firstMatch(const TrafficHead& entry) const {
    if (rules_.isEmpty()) {
        return std::nullopt;
    }
    const std::string method = entry.request.method.toStdString();
    const std::string url = entry.request.url.toStdString();
    const std::string host = entry.host.toStdString();
    const std::string path = entry.request.path.toStdString();
    rulematch::RecordedExchange exchange{method, url, host, path, {}, std::nullopt};
    if (needsBody_) {
        exchange.requestBody =
            std::string_view(entry.request.body.constData(), size_t(entry.request.body.size()));
    }
    if (entry.response) {
        exchange.status = int(entry.response->statusCode);
    }
    const auto index = rulematch::firstPausingRule(*matchRules_, exchange);
    if (!index) {
        return std::nullopt;
    }
    return rules_.at(qsizetype(*index));
}

#include "rulematch/BreakpointMatch.h"

#include "rulematch/Text.h"

#include <charconv>

namespace ostrevo::rulematch {

MethodFilter::MethodFilter(std::string_view method) : method_(text::trimBlanks(method)) {}

bool MethodFilter::matches(std::string_view method) const {
    return method_.empty() || text::equalsIgnoringCase(method_, text::trimBlanks(method));
}

std::string connectUrl(std::string_view host, std::uint16_t port) {
    std::string url = "https://";
    url += host;
    if (port != 443) {
        url += ':';
        url += std::to_string(port);
    }
    url += '/';
    return url;
}

bool BreakpointMatchRule::holds(std::string_view requestMethod, const UrlTarget& target,
                                std::string_view requestBody, std::optional<int> responseStatus) const {
    return messageHolds(requestBody, responseStatus) && requestHolds(requestMethod, target);
}

bool BreakpointMatchRule::requestHolds(std::string_view requestMethod, const UrlTarget& target) const {
    if (!hasCondition())
        return false;
    if (method && !method->matches(requestMethod))
        return false;
    if (host && !host->matches(target))
        return false;
    return !url || url->matches(target);
}

bool BreakpointMatchRule::messageHolds(std::string_view requestBody,
                                       std::optional<int> responseStatus) const {
    if (status && (!responseStatus || *responseStatus != *status))
        return false;
    return body.empty() || requestBody.find(body) != std::string_view::npos;
}

bool BreakpointMatchRule::wouldPause(std::string_view requestMethod, const UrlTarget& target,
                                     std::string_view requestBody, std::optional<int> responseStatus) const {
    if (!enabled || !hasCondition())
        return false;
    return (onRequest && holds(requestMethod, target, requestBody, std::nullopt)) ||
           (onResponse && holds(requestMethod, target, requestBody, responseStatus));
}

RecordedTarget::RecordedTarget(const RecordedExchange& exchange)
    : target_{exchange.url, exchange.host, exchange.path} {
    if (exchange.method != "CONNECT")
        return;
    // The url and path of a CONNECT are "host:port": it is matched as its tunnel's target.
    std::uint16_t port = 443;
    const std::string_view authority = exchange.url;
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        unsigned value = 0;
        const auto digits = authority.substr(colon + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535)
            port = static_cast<std::uint16_t>(value);
    }
    connectUrl_ = connectUrl(exchange.host, port);
    target_.url = connectUrl_;
    target_.path = "/";
}

std::optional<std::size_t> firstPausingRule(std::span<const BreakpointMatchRule> rules,
                                            const RecordedExchange& exchange) {
    const RecordedTarget target(exchange);
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].wouldPause(exchange.method, target.target(), exchange.requestBody, exchange.status))
            return i;
    return std::nullopt;
}

} // namespace ostrevo::rulematch

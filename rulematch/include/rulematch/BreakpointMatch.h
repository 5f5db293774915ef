// Whether a breakpoint rule pauses an exchange: one matcher shared by the engine and the application.
#pragma once

#include "rulematch/UrlPattern.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrevo::rulematch {

// A rule's method: blank matches every method, else equality with letters folded.
class MethodFilter {
public:
    MethodFilter() = default;
    explicit MethodFilter(std::string_view method);
    bool matches(std::string_view method) const;

private:
    std::string method_;
};

// The URL a CONNECT target is matched as: "https://host" + ":port" unless 443, + "/".
std::string connectUrl(std::string_view host, std::uint16_t port);

// The fields of a breakpoint rule that decide whether it pauses an exchange.
struct BreakpointMatchRule {
    bool enabled = false;
    bool onRequest = false;
    bool onResponse = false;
    std::optional<UrlPattern> url;
    std::optional<UrlPattern> host; // host mode
    std::optional<MethodFilter> method;
    std::optional<std::int64_t> status;
    std::string body; // empty: no condition

    // Effective conditions: every present one but an empty body pattern. None: the rule matches nothing.
    bool hasCondition() const { return url || host || method || status || !body.empty(); }
    // Whether the conditions hold; a status condition fails without a response.
    bool holds(std::string_view requestMethod, const UrlTarget& target, std::string_view requestBody,
               std::optional<int> responseStatus) const;
    // The two halves of holds(): what the request line decides, then what the body and status decide.
    bool requestHolds(std::string_view requestMethod, const UrlTarget& target) const;
    bool messageHolds(std::string_view requestBody, std::optional<int> responseStatus) const;
    // Whether the rule would have paused the exchange: enabled, with a condition, holding for the request
    // alone when it pauses requests or with the response's status when it pauses responses.
    bool wouldPause(std::string_view requestMethod, const UrlTarget& target, std::string_view requestBody,
                    std::optional<int> responseStatus) const;
};

// A recorded exchange as breakpoint rules see it. A CONNECT's url is its authority ("host:port").
struct RecordedExchange {
    std::string_view method;
    std::string_view url;
    std::string_view host; // port-less
    std::string_view path;
    std::string_view requestBody;
    std::optional<int> status; // absent without a response
};

// The target a recorded exchange is matched as: a CONNECT as its tunnel's target.
class RecordedTarget {
public:
    explicit RecordedTarget(const RecordedExchange& exchange);
    // The target may point into this object.
    RecordedTarget(const RecordedTarget&) = delete;
    RecordedTarget& operator=(const RecordedTarget&) = delete;
    const UrlTarget& target() const { return target_; }

private:
    std::string connectUrl_;
    UrlTarget target_;
};

// Position of the first rule in list order that would have paused the exchange.
std::optional<std::size_t> firstPausingRule(std::span<const BreakpointMatchRule> rules,
                                            const RecordedExchange& exchange);

} // namespace ostrevo::rulematch

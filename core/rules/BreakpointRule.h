// Breakpoint rules: read in either key form, kept with their engine-form JSON and compiled conditions.
#pragma once

#include "match/UrlPattern.h"
#include "rules/RequestView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core::rules {

struct BreakpointRule {
    std::string id;
    bool enabled = false;
    bool onRequest = false;
    bool onResponse = false;
    // Effective conditions: every present one but an empty body pattern. None: the rule matches nothing.
    bool hasCondition = false;
    std::optional<match::UrlPattern> url;
    std::optional<match::UrlPattern> host; // host mode
    std::optional<MethodFilter> method;
    std::optional<std::int64_t> status;
    std::string body; // empty: no condition
    std::string json; // engine form

    // Whether the conditions hold; a status condition fails without a response.
    bool holds(const RequestView& request, std::string_view requestBody, std::optional<int> status) const;
    // The two halves of holds(): what the request line decides, then what the body and status decide.
    bool requestHolds(const RequestView& request) const;
    bool messageHolds(std::string_view requestBody, std::optional<int> status) const;
};

// One rule in either key form, or nullopt when invalid. An invalid "re:" is kept and never matches.
std::optional<BreakpointRule> readBreakpointRule(const nlohmann::json& in);

} // namespace ostrevo::core::rules

// Breakpoint rules: read in either key form, kept with their engine-form JSON and compiled conditions.
#pragma once

#include "rules/RequestView.h"

#include "rulematch/BreakpointMatch.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core::rules {

// The conditions are the shared matcher's, so the application marks traffic as the engine pauses it.
struct BreakpointRule : rulematch::BreakpointMatchRule {
    std::string id;
    std::string json; // engine form

    using BreakpointMatchRule::holds;
    using BreakpointMatchRule::requestHolds;
    bool holds(const RequestView& request, std::string_view requestBody, std::optional<int> status) const {
        return holds(request.method, request.target(), requestBody, status);
    }
    bool requestHolds(const RequestView& request) const {
        return requestHolds(request.method, request.target());
    }
};

// One rule in either key form, or nullopt when invalid. An invalid "re:" is kept and never matches.
std::optional<BreakpointRule> readBreakpointRule(const nlohmann::json& in);

} // namespace ostrevo::core::rules

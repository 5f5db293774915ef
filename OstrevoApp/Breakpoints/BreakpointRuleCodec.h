// A breakpoint rule's one JSON, for its rules file, the core and a rule pack: field names as keys, each
// condition only when set.
#pragma once

#include "Breakpoints/BreakpointRule.h"
#include "Platform/JsonObjectReader.h"

#include <nlohmann/json.hpp>

struct BreakpointRuleCodec {
    static nlohmann::ordered_json toJson(const BreakpointRule& rule);
    // Every top-level key is required; condition keys may be missing or null. Throws
    // Platform::JsonReadFailure naming the key that is wrong.
    static BreakpointRule read(const Platform::JsonObjectReader& r);
};

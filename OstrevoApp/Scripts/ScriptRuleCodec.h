// A script rule's one JSON, for its rules file and for a rule pack: field names as keys, "method" left out
// when absent.
#pragma once

#include "Platform/JsonObjectReader.h"
#include "Scripts/ScriptRule.h"

#include <nlohmann/json.hpp>

struct ScriptRuleCodec {
    static nlohmann::ordered_json toJson(const ScriptRule& rule);
    // Throws Platform::JsonReadFailure naming the key that is wrong.
    static ScriptRule read(const Platform::JsonObjectReader& r);
};

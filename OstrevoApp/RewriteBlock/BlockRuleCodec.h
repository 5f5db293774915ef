// A block rule's one JSON, for its rules file and for a rule pack: camelCase keys in the file's order (the
// file writes them snake_case, a pack as they are).
#pragma once

#include "Platform/JsonObjectReader.h"
#include "RewriteBlock/BlockRule.h"

#include <nlohmann/json.hpp>

struct BlockRuleCodec {
    static nlohmann::ordered_json toJson(const BlockRule& rule);
    // Throws Platform::JsonReadFailure naming the key that is wrong.
    static BlockRule read(const Platform::JsonObjectReader& r);
};

// A rewrite rule's one JSON, for its rules file and for a rule pack: camelCase keys in the file's order (the
// file writes them snake_case, a pack as they are).
#pragma once

#include "Platform/JsonObjectReader.h"
#include "RewriteBlock/RewriteRule.h"

#include <nlohmann/json.hpp>

struct RewriteRuleCodec {
    // Header pair ids only tell editor rows apart: never written, made fresh on every read.
    static nlohmann::ordered_json toJson(const RewriteRule& rule);
    // Throws Platform::JsonReadFailure naming the key that is wrong.
    static RewriteRule read(const Platform::JsonObjectReader& r);
};

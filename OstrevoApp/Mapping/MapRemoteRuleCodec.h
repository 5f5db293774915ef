// A Map Remote rule's one JSON, for its rules file and for a rule pack: field names as keys,
// "destinationPort" only when present.
#pragma once

#include "Mapping/MapRemoteRule.h"
#include "Platform/JsonObjectReader.h"

#include <nlohmann/json.hpp>

struct MapRemoteRuleCodec {
    static nlohmann::ordered_json toJson(const MapRemoteRule& rule);
    // Throws Platform::JsonReadFailure naming the key that is wrong; a missing or null port is absent.
    static MapRemoteRule read(const Platform::JsonObjectReader& r);
};

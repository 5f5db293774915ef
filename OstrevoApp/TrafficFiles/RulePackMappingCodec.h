// Map Local rules in a rule pack: their own JSON with "createdAt" as a date text, and a file path that must
// not point outside what the receiver chooses to serve.
#pragma once

#include "Mapping/RequestMapping.h"
#include "Platform/JsonObjectReader.h"

#include <nlohmann/json.hpp>

struct RulePackMappingCodec {
    static nlohmann::ordered_json toJson(const RequestMapping& mapping);
    static RequestMapping read(const Platform::JsonObjectReader& r);
};

// A Map Local rule's one JSON, for its rules file, the core and a rule pack: field names as keys, absent
// optionals left out; missing optional keys take their defaults.
#pragma once

#include "Mapping/RequestMapping.h"
#include "Platform/JsonObjectReader.h"

#include <nlohmann/json.hpp>

struct RequestMappingCodec {
    // How "createdAt" is kept: the rules file and the core keep seconds since 2001-01-01, a rule pack a date
    // text. read is called when the key is missing too (a missing date is now).
    struct CreatedAt {
        nlohmann::ordered_json (*write)(double referenceSeconds);
        double (*read)(const Platform::JsonObjectReader& r, const char* key);
    };
    static const CreatedAt referenceSeconds;

    static nlohmann::ordered_json toJson(const RequestMapping& mapping,
                                         const CreatedAt& createdAt = referenceSeconds);
    // Throws Platform::JsonReadFailure naming the key that is wrong.
    static RequestMapping read(const Platform::JsonObjectReader& r,
                               const CreatedAt& createdAt = referenceSeconds);
};

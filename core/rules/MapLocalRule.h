// Map Local rules: requests answered from a file or inline text.
#pragma once

#include <rulematch/MapLocalMatch.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ostrevo::core::rules {

struct MapLocalRule {
    std::string id;
    rulematch::MapLocalRule match;
    int status = 200;                       // what is answered
    std::optional<std::string> statusText;  // set when the rule's code cannot be answered
    std::optional<std::string> contentType; // absent when empty or unsafe as a header value
    std::optional<std::string> responseBody;
    std::optional<std::string> responseFilePath;
    std::string json; // output form: snake_case keys, numbers as received
};

// One rule in either key form, or nullopt when invalid.
std::optional<MapLocalRule> readMapLocalRule(const nlohmann::json& in);

} // namespace ostrevo::core::rules

// Map Remote rules: requests retargeted to another scheme, host and port.
#pragma once

#include "match/MapRemoteSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core::rules {

struct MapRemoteRule {
    std::string id;
    match::MapRemoteSource source;
    bool https = false; // destination scheme
    std::string host;   // destination host, trimmed
    std::uint16_t port = 80;
};

// The enabled, usable rules of a whole array; nullopt when it is not an array or any element is
// malformed. Rules with another scheme, a blank host or a port outside 1–65535 are left out.
std::optional<std::vector<MapRemoteRule>> readMapRemoteRules(const char* text);

} // namespace ostrevo::core::rules

#pragma once

// The API client's two pure services: grouping saved requests for the collections sidebar and turning an
// edited request into the HttpRequest that is sent. No engine state; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

// JSON array of saved requests + search text -> JSON array of {"host","items"}; nullopt when the array is
// unreadable. Items are copied as parsed values, every key kept.
std::optional<std::string> groupSavedRequests(std::string_view draftsJson, std::string_view searchText);

// Build payload -> {"error": text} or an HttpRequest object.
std::string buildApiClientRequest(std::string_view payloadJson);

} // namespace ostrevo::core

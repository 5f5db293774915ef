// Reading traffic pushes in tests as the app reads them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

namespace ostrevo::test {

// Applies one traffic push to the list its reader holds, as the app does: a whole list replaces it, changes
// are applied by id. False when the payload is not a push or a change push does not follow *seq (the
// number of the last push applied, updated; 0 before the first).
bool applyPush(nlohmann::json& list, std::uint64_t& seq, std::string_view payload);

} // namespace ostrevo::test

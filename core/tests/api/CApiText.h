// What the C functions hand back, read as the app reads it and freed as the app frees it.
#pragma once

#include <optional>
#include <string>

namespace ostrevo::test {

// A returned string, freed; "<null>" when there was none.
std::string take(char* text);

// The filtered list from its length-prefixed buffer, freed; nullopt when no buffer came back.
std::optional<std::string> filteredTraffic();

// The filtered list, "" when no buffer came back.
std::string pull();

} // namespace ostrevo::test

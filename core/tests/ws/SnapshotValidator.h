// The application's strict reading of a frame snapshot, for the engine's tests.
#pragma once

#include <string>

namespace ostrevo::test {

// "" when the text reads, else the first fault.
std::string validateWsSnapshot(const std::string& text);

} // namespace ostrevo::test

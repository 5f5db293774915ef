// One line per event on standard error, tagged "[Core][<Area>]".
#pragma once

#include <string_view>

namespace ostrevo::core::log {

bool debugEnabled();
void info(std::string_view area, std::string_view message);
void debug(std::string_view area, std::string_view message);
// Connection-level errors: at most one line per key (peer and kind) per minute.
void rateLimited(std::string_view area, std::string_view key, std::string_view message);

} // namespace ostrevo::core::log

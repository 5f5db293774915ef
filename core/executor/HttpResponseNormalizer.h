// A recorded HttpResponse made deliverable again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

// Pure: the same HttpResponse with content coding undone, chunking removed and framing fixed.
std::optional<std::string> normalizeHttpResponseJson(std::string_view json);

} // namespace ostrevo::core

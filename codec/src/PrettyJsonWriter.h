#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::codec {

// The JSON object or array written again as the general parser would write it (two-space indent, keys sorted
// bytewise, the last of duplicate keys kept, numbers in their shortest round-trip form), through a parser
// that reads the document in one pass without a node per value. nullopt when it declines: not an object or
// array, nested deeper than maxDepth, or anything it cannot read (numbers outside 64-bit range, malformed
// text); the caller then asks the general parser, which has the last word.
std::optional<std::string> fastPrettyPrintedJson(std::string_view utf8, std::size_t maxDepth);

} // namespace ostrevo::codec

// Header lines read back from a raw message head, as the peer that received it would read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::test {

// Every value of name in a raw head, in order; names compared ignoring case, values without the blanks
// around them.
std::vector<std::string> headerValues(const std::string& head, std::string_view name);

} // namespace ostrevo::test

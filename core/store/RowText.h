// The text a row of the app's traffic list is read from: an entry's snapshot JSON without the headers a row
// never reads, so a whole read of a long list carries and parses a fraction of the bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrevo::core {

// Whether a row keeps a header of that name (its JSON spelling, quotes excluded). A name it cannot judge
// (escaped, or not ASCII) is kept: the reader drops what it does not read anyway.
bool rowKeepsHeader(std::string_view name, bool response);
// The row text of json (an entry's snapshot JSON) written at out, which has room for json.size() bytes, or
// only measured when out is null; its size. An entry of a shape it does not know is written whole.
std::size_t writeRowText(std::string_view json, char* out);

} // namespace ostrevo::core

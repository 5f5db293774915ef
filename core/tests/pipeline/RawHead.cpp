#include "pipeline/RawHead.h"

#include "rulematch/Text.h"

#include <sstream>

namespace ostrevo::test {

std::vector<std::string> headerValues(const std::string& head, std::string_view name) {
    std::vector<std::string> out;
    std::istringstream in(head);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ostrevo::text::equalsIgnoringCase(std::string_view(line).substr(0, name.size()), name))
            out.emplace_back(ostrevo::text::trimSpaceAndTab(std::string_view(line).substr(name.size() + 1)));
    }
    return out;
}

} // namespace ostrevo::test

#include "rules/RequestView.h"

#include "rulematch/Text.h"

namespace ostrevo::core::rules {

std::string connectUrl(std::string_view host, std::uint16_t port) {
    std::string url = "https://";
    url += host;
    if (port != 443) {
        url += ':';
        url += std::to_string(port);
    }
    url += '/';
    return url;
}

MethodFilter::MethodFilter(std::string_view method) : method_(text::trimBlanks(method)) {}

bool MethodFilter::matches(std::string_view method) const {
    return method_.empty() || text::equalsIgnoringCase(method_, text::trimBlanks(method));
}

} // namespace ostrevo::core::rules

#include "rules/RequestView.h"

#include "match/Text.h"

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

MethodFilter::MethodFilter(std::string_view method) : method_(match::text::trimBlanks(method)) {}

bool MethodFilter::matches(std::string_view method) const {
    return method_.empty() || match::text::equalsIgnoringCase(method_, match::text::trimBlanks(method));
}

} // namespace ostrevo::core::rules

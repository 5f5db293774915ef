// What the rule matchers see of a request; views only, valid while the caller's strings live.
#pragma once

#include "match/UrlPattern.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrevo::core::rules {

struct RequestView {
    std::string_view method;
    std::string_view url;    // absolute; for a CONNECT, connectUrl()
    std::string_view host;   // port-less, lower-case (IPv6 in brackets)
    std::string_view path;   // origin form with query; "/" for a CONNECT
    std::string_view scheme; // "http" or "https"
    std::uint16_t port = 0;  // effective port (80/443 when the URL names none)

    match::UrlTarget target() const { return {url, host, path}; }
};

// The URL a CONNECT target is matched as: "https://host" + ":port" unless 443, + "/".
std::string connectUrl(std::string_view host, std::uint16_t port);

// A rule's method: blank matches every method, else equality with letters folded.
class MethodFilter {
public:
    MethodFilter() = default;
    explicit MethodFilter(std::string_view method);
    bool matches(std::string_view method) const;

private:
    std::string method_;
};

} // namespace ostrevo::core::rules

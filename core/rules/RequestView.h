// What the rule matchers see of a request; views only, valid while the caller's strings live.
#pragma once

#include "rulematch/BreakpointMatch.h"
#include "rulematch/UrlPattern.h"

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

    rulematch::UrlTarget target() const { return {url, host, path}; }
};

// Shared with the application's matchers.
using rulematch::connectUrl;
using rulematch::MethodFilter;

// What block and rewrite rules both hold: the rule's identity, whether it is on, and which requests it takes.
struct UrlRule {
    std::string id;
    std::string name;
    bool enabled = false;
    rulematch::UrlPattern url;
    MethodFilter method;
};

} // namespace ostrevo::core::rules

// The upstream (parent) proxy setting and its bypass list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

struct UpstreamProxyConfig {
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string password;
    std::vector<std::string> bypass; // trimmed, lower-cased, non-empty items

    // nullopt for anything unusable (not the expected object, blank host, port outside 1-65535).
    static std::optional<UpstreamProxyConfig> parse(std::string_view json);
    bool bypasses(std::string_view host) const;
    // "Basic base64(user:password)", or "" when both are empty.
    std::string authorization() const;
};

std::string base64Encode(std::string_view data);

} // namespace ostrevo::core

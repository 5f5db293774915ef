#include "upstream/UpstreamProxy.h"

#include "rulematch/Text.h"

#include <nlohmann/json.hpp>

namespace ostrevo::core {
namespace {

using text::lowered;

std::string_view trimSpaceAndTab(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string stripBrackets(std::string s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

std::optional<UpstreamProxyConfig> UpstreamProxyConfig::parse(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    auto host = str("host");
    auto port = j.find("port");
    if (!host || port == j.end() || !port->is_number_integer())
        return std::nullopt;
    if (auto enabled = j.find("enabled");
        enabled != j.end() && enabled->is_boolean() && !enabled->get<bool>())
        return std::nullopt;
    UpstreamProxyConfig c;
    c.host = std::string(trimSpaceAndTab(*host));
    const auto p = port->get<std::int64_t>();
    if (c.host.empty() || p < 1 || p > 65535)
        return std::nullopt;
    c.port = static_cast<std::uint16_t>(p);
    c.username = str("username").value_or("");
    c.password = str("password").value_or("");
    const std::string bypass = str("bypassHosts").value_or("");
    std::size_t start = 0;
    while (start <= bypass.size()) {
        const auto comma = bypass.find(',', start);
        const auto item = lowered(trimSpaceAndTab(std::string_view(bypass).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (!item.empty())
            c.bypass.push_back(stripBrackets(item));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return c;
}

bool UpstreamProxyConfig::bypasses(std::string_view hostIn) const {
    const std::string host = stripBrackets(lowered(hostIn));
    for (const auto& item : bypass) {
        if (item == "*")
            return true;
        if (item.front() == '*') {
            const std::string_view rest = std::string_view(item).substr(1);
            if (host.size() >= rest.size() && host.compare(host.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        } else if (item == host) {
            return true;
        }
    }
    return false;
}

std::string UpstreamProxyConfig::authorization() const {
    if (username.empty() && password.empty())
        return {};
    return "Basic " + base64Encode(username + ":" + password);
}

std::string base64Encode(std::string_view data) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size())
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace ostrevo::core

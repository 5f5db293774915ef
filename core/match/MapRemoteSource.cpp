#include "match/MapRemoteSource.h"

#include "rulematch/Text.h"
#include "rulematch/UrlPattern.h"

#include <charconv>

namespace ostrevo::core::match {

namespace {

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

// "1".."65535" and nothing else.
std::optional<std::uint16_t> parsePort(std::string_view digits) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

MapRemoteSource::MapRemoteSource(std::string_view pattern) {
    pattern = text::trimBlanks(pattern);
    if (startsWithIgnoringCase(pattern, "http://")) {
        scheme_ = Scheme::Http;
        pattern.remove_prefix(7);
    } else if (startsWithIgnoringCase(pattern, "https://")) {
        scheme_ = Scheme::Https;
        pattern.remove_prefix(8);
    }
    pattern = pattern.substr(0, pattern.find('/'));

    std::string_view host = pattern;
    std::string_view portText;
    bool hasPort = false;
    if (pattern.starts_with('[')) {
        // A bracketed IPv6 literal, as recorded hosts spell it.
        const auto close = pattern.find(']');
        if (close == std::string_view::npos)
            return;
        host = pattern.substr(0, close + 1);
        const auto rest = pattern.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return;
            hasPort = true;
            portText = rest.substr(1);
        }
    } else if (const auto colon = pattern.find(':'); colon != std::string_view::npos) {
        host = pattern.substr(0, colon);
        hasPort = true;
        portText = pattern.substr(colon + 1);
    }
    if (hasPort) {
        port_ = parsePort(portText);
        if (!port_)
            return; // a port that cannot be a port restricts the rule to nothing
    }
    hostGlob_ = text::lowered(host);
}

bool MapRemoteSource::matches(std::string_view scheme, std::string_view host, std::uint16_t port) const {
    if (hostGlob_.empty())
        return false;
    if (scheme_ == Scheme::Http && !text::equalsIgnoringCase(scheme, "http"))
        return false;
    if (scheme_ == Scheme::Https && !text::equalsIgnoringCase(scheme, "https"))
        return false;
    if (port_ && *port_ != port)
        return false;
    return rulematch::globMatches(hostGlob_, host);
}

} // namespace ostrevo::core::match

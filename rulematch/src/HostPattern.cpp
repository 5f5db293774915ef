#include "rulematch/HostPattern.h"

#include "rulematch/Text.h"

namespace ostrevo::rulematch {

namespace {

using namespace ostrevo::text;

// h names s itself or one of its subdomains.
bool isDomainOrSubdomain(std::string_view h, std::string_view s) {
    if (equalsIgnoringCase(h, s))
        return true;
    return h.size() > s.size() && h[h.size() - s.size() - 1] == '.' && endsWithIgnoringCase(h, s);
}

// Both texts already trimmed.
bool trimmedHostMatches(std::string_view h, std::string_view p) {
    if (h.empty() || p.empty())
        return false;
    if (p == "*")
        return true;
    if (p.find('*') == std::string_view::npos)
        return isDomainOrSubdomain(h, p);
    if (p.starts_with("*.")) {
        const std::string_view s = p.substr(2);
        return !s.empty() && isDomainOrSubdomain(h, s);
    }
    const bool leading = p.front() == '*';
    const bool trailing = p.back() == '*';
    if (trailing && !leading)
        return startsWithIgnoringCase(h, p.substr(0, p.size() - 1));
    if (leading && !trailing)
        return endsWithIgnoringCase(h, p.substr(1));
    if (!leading)
        return false; // a star only inside the pattern
    if (p.size() < 3)
        return false; // "**"
    return containsIgnoringCase(h, p.substr(1, p.size() - 2));
}

} // namespace

bool hostMatchesPattern(std::string_view host, std::string_view pattern) {
    return trimmedHostMatches(trimWhiteSpace(host), trimWhiteSpace(pattern));
}

bool shouldIntercept(InterceptionMode mode, const std::vector<std::string>& patterns, std::string_view host) {
    const std::string_view h = trimWhiteSpace(host);
    if (h.empty())
        return false;
    bool anyMatch = false;
    for (const auto& pattern : patterns) {
        if (trimmedHostMatches(h, trimWhiteSpace(pattern))) {
            anyMatch = true;
            break;
        }
    }
    return mode == InterceptionMode::IncludeOnly ? anyMatch : !anyMatch;
}

} // namespace ostrevo::rulematch

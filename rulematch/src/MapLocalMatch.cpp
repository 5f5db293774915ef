#include "rulematch/MapLocalMatch.h"

#include "rulematch/Text.h"

namespace ostrevo::rulematch {

namespace {

constexpr std::size_t kNoStar = std::string_view::npos;

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isBelow(std::string_view barePath, std::string_view bareBase) {
    return barePath == bareBase || (barePath.size() > bareBase.size() && barePath.starts_with(bareBase) &&
                                    barePath[bareBase.size()] == '/');
}

} // namespace

bool wildcardMatches(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    // Two pointers, backing up to the last star only: with a star that cannot cross a line terminator,
    // taking each literal run at its leftmost possible place still finds every match.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = kNoStar;
    std::size_t mark = 0; // where the text after the last star's run resumes
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != kNoStar && text::lineTerminatorAt(text, mark) == 0) {
            // Bytes are taken one by one; a terminator is refused at its first byte, so the run never
            // reaches into one.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string_view trimSlashes(std::string_view text) {
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

bool isSubpath(std::string_view requestPath, std::string_view basePath) {
    const std::string_view base = trimSpacesAndTabs(basePath);
    if (requestPath == base)
        return true;
    const std::string_view bareBase = trimSlashes(base);
    if (bareBase.empty())
        return false;
    return isBelow(trimSlashes(requestPath), bareBase);
}

bool ruleAnswers(const MapLocalRule& rule, const MapLocalRequest& request) {
    if (!rule.isEnabled)
        return false;
    if (!text::equalsIgnoringCase(rule.method, request.method))
        return false;
    if (!rule.bodyPattern.empty() &&
        (!request.bodyText || request.bodyText->find(rule.bodyPattern) == std::string_view::npos))
        return false;
    const bool sameHost = text::equalsIgnoringCase(rule.host, request.host);
    if (rule.mode == MapLocalMode::Exact) {
        return rule.url == request.url || (sameHost && rule.path == request.path) ||
               (rule.includeSubpaths && sameHost && isSubpath(request.path, rule.path));
    }
    if (wildcardMatches(rule.url, request.url))
        return true;
    if (!sameHost)
        return false;
    if (wildcardMatches(rule.path, request.path))
        return true;
    if (!rule.includeSubpaths)
        return false;
    // The fixed part of the pattern names a folder; anything at or below it answers.
    const std::string_view prefix = trimSlashes(std::string_view(rule.path).substr(0, rule.path.find('*')));
    return !prefix.empty() && isBelow(trimSlashes(request.path), prefix);
}

std::optional<std::size_t> firstMatchingRule(std::span<const MapLocalRule> rules,
                                             const MapLocalRequest& request) {
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (ruleAnswers(rules[i], request))
            return i;
    return std::nullopt;
}

} // namespace ostrevo::rulematch

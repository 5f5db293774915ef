// Which Map Local rule answers a request: one matcher shared by the engine and the application (std only).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrevo::rulematch {

// Whole-text, case-sensitive. "*" is the only wildcard: any run, the empty one included, that holds no
// line terminator (LF, VT, FF, CR, U+0085, U+2028, U+2029 as UTF-8). Every other character, "?" and "."
// included, stands for itself. An empty pattern matches only the empty text.
bool wildcardMatches(std::string_view pattern, std::string_view text);

// text without every leading and trailing "/".
std::string_view trimSlashes(std::string_view text);

// Whether requestPath lies at or below basePath: the base is trimmed of spaces and tabs, slashes at
// either end of both are ignored, and a base that is only slashes holds nothing but itself.
bool isSubpath(std::string_view requestPath, std::string_view basePath);

enum class MapLocalMode { Exact, Wildcard };

// The fields of a rule that decide whether it answers.
struct MapLocalRule {
    std::string method;
    std::string url;
    std::string path;
    std::string host;
    MapLocalMode mode = MapLocalMode::Exact;
    bool includeSubpaths = false;
    bool isEnabled = true;
    std::string bodyPattern; // empty: the body plays no part
};

struct MapLocalRequest {
    std::string_view method;
    std::string_view url;
    std::string_view path;                    // origin form, query included, as recorded
    std::string_view host;                    // port-less
    std::optional<std::string_view> bodyText; // absent when the body is empty or not UTF-8
};

// Methods and hosts compare with ASCII letters folded; everything else case-sensitively.
bool ruleAnswers(const MapLocalRule& rule, const MapLocalRequest& request);

// Position of the first rule in list order that answers.
std::optional<std::size_t> firstMatchingRule(std::span<const MapLocalRule> rules,
                                             const MapLocalRequest& request);

} // namespace ostrevo::rulematch

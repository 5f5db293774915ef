#include "rules/ScriptScope.h"

#include "rules/RuleJson.h"

#include <algorithm>

namespace ostrevo::core::rules {

using json = nlohmann::json;

namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return upper(x) == upper(y); }) != text.end();
}

// '*' any run, '?' one character; case-sensitive over the whole url. The app counts '?' as one grapheme,
// which may be several bytes: here it stands for any run, so a match the app finds is never missed.
bool globMayMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) {
            starAt = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?'))
        ++p;
    return p == pattern.size();
}

std::optional<ScriptScope> readScriptScope(const json& in) {
    if (!in.is_object())
        return std::nullopt;
    const auto* pattern = presentString(in, "urlPattern");
    if (!pattern)
        return std::nullopt;
    ScriptScope scope;
    scope.urlPattern = *pattern;
    if (const json* method = present(in, "method")) {
        if (!method->is_string())
            return std::nullopt;
        scope.method = method->get<std::string>();
    }
    if (const json* side = present(in, "appliesTo")) {
        if (!side->is_string())
            return std::nullopt;
        const auto& text = side->get_ref<const std::string&>();
        if (text == "Request")
            scope.onResponse = false;
        else if (text == "Response")
            scope.onRequest = false;
        else if (text != "Request & Response")
            return std::nullopt;
    }
    return scope;
}

} // namespace

bool ScriptScope::mayApply(std::string_view url, std::string_view requestMethod) const {
    // The app compares characters beyond ASCII as graphemes and without case in all of Unicode: such a
    // pattern may match anything.
    if (!isAscii(urlPattern))
        return true;
    // Methods beyond ASCII change case by rules this check does not know: they may match.
    if (!method.empty() && isAscii(method) && isAscii(requestMethod) &&
        !equalsIgnoringCase(method, requestMethod))
        return false;
    if (urlPattern.empty() || urlPattern == "*")
        return true;
    if (urlPattern.find('*') != std::string::npos)
        return globMayMatch(urlPattern, url);
    // Without case, a url character beyond ASCII may fold to one of the pattern's.
    if (!isAscii(url))
        return true;
    return containsIgnoringCase(url, urlPattern);
}

std::optional<std::vector<ScriptScope>> readScriptScopes(const char* text) {
    return readRuleArray<ScriptScope>(text, readScriptScope);
}

bool anyScriptMayApply(const std::vector<ScriptScope>* scopes, bool response, std::string_view url,
                       std::string_view method) {
    if (!scopes)
        return true;
    return std::any_of(scopes->begin(), scopes->end(), [&](const ScriptScope& s) {
        return (response ? s.onResponse : s.onRequest) && s.mayApply(url, method);
    });
}

} // namespace ostrevo::core::rules

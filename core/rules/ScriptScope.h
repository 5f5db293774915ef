// Where the app's enabled scripts act: their URL patterns, methods and sides. With these the engine calls a
// script hook, and holds a body back for it, only for exchanges some script could act on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core::rules {

struct ScriptScope {
    std::string urlPattern; // the app's form: empty or "*" any url; with '*' a glob; else a substring
    std::string method;     // empty: any method
    bool onRequest = true;
    bool onResponse = true;

    // True whenever the app's script rule applies to a request with this url and method; it may also be
    // true where the app's rule does not (characters beyond ASCII), never false where it does.
    bool mayApply(std::string_view url, std::string_view requestMethod) const;
};

// The whole array, or nullopt when it is not an array or any element is invalid.
std::optional<std::vector<ScriptScope>> readScriptScopes(const char* text);

// True when some scope of that side may apply; every exchange when no scopes were given (scopes null).
bool anyScriptMayApply(const std::vector<ScriptScope>* scopes, bool response, std::string_view url,
                       std::string_view method);

} // namespace ostrevo::core::rules

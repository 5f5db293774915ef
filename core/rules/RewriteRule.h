// Rewrite rules: header, body and status edits applied by every matching rule in order.
#pragma once

#include "rules/RequestView.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core::rules {

struct RewriteHeader {
    std::string name; // as the rule spells it
    std::string lowerName;
    std::string value;
};

struct BodyEdit {
    enum class Mode { Replace, Prepend, Append, FindAndReplace };
    Mode mode = Mode::Replace;
    std::string find; // FindAndReplace only, never empty
    std::string replaceWith;
};

struct MessageEdit {
    std::vector<std::string> removeLower; // lower-cased names
    std::vector<RewriteHeader> replace;
    std::vector<RewriteHeader> add;
    std::optional<BodyEdit> body; // absent too when the edit could change nothing
};

struct RewriteRule : UrlRule {
    MessageEdit request;
    MessageEdit response;
    std::optional<int> status; // a response status override of 200–999; other values are ignored
};

// The whole array, or nullopt when it is not an array or any element is invalid. Header lines that could
// split a message (a name that is not a token, CR, LF or NUL anywhere) are dropped and logged once.
std::optional<std::vector<RewriteRule>> readRewriteRules(const char* text);

} // namespace ostrevo::core::rules

#pragma once

#include "Scripts/ScriptMessage.h"
#include "Scripts/ScriptRule.h"

#include <QString>

// Which requests a script rule runs on: its method, and its URL filter (a glob when it holds "*", else a
// case-insensitive substring).
class ScriptRuleFilter {
public:
    // Over user-perceived characters: "?" is any one, "*" any run; the whole text must match; case-sensitive.
    // A "*" facing a "*" in the text is first taken as that character.
    static bool urlPatternMatches(const QString& pattern, const QString& text);
    // Method and URL filters of one rule against a request.
    static bool appliesTo(const ScriptRule& rule, const JSRequest& request);
};

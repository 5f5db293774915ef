// The script rules as a registered rule kind: their JSON (the core gets only their scopes, from the script
// bridge).
#pragma once

#include "Platform/RuleStore.h"
#include "Scripts/ScriptRule.h"

namespace Platform {

template <> struct RuleKind<ScriptRule> {
    static constexpr const char* fileName = "scripts.json";
    static std::optional<QList<ScriptRule>> decode(const QByteArray& text) {
        return ScriptRule::listFromJson(text);
    }
    static QByteArray encode(const QList<ScriptRule>& rules) { return ScriptRule::listToJsonBytes(rules); }
};

} // namespace Platform

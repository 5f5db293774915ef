// The rewrite rules as a registered rule kind: their file, their JSON and the core's setter.
#pragma once

#include "Platform/RuleStore.h"
#include "RewriteBlock/RewriteRule.h"

#include <ostrevo_core.h>

#include <cstdint>

namespace Platform {

template <> struct RuleKind<RewriteRule> {
    static constexpr const char* fileName = "rewrite_rules.json";
    static std::optional<QList<RewriteRule>> decode(const QByteArray& text) {
        return RewriteRule::listFromJson(text);
    }
    static QByteArray encode(const QList<RewriteRule>& rules) { return RewriteRule::listToJson(rules); }
    static std::int32_t sendToCore(const QByteArray& text) {
        return ostrevo_set_rewrite_rules(text.constData());
    }
};

} // namespace Platform

// The block rules as a registered rule kind: their file, their JSON and the core's setter.
#pragma once

#include "Platform/RuleStore.h"
#include "RewriteBlock/BlockRule.h"

#include <ostrevo_core.h>

#include <cstdint>

namespace Platform {

template <> struct RuleKind<BlockRule> {
    static constexpr const char* fileName = "block_rules.json";
    static std::optional<QList<BlockRule>> decode(const QByteArray& text) {
        return BlockRule::listFromJson(text);
    }
    static QByteArray encode(const QList<BlockRule>& rules) { return BlockRule::listToJson(rules); }
    static std::int32_t sendToCore(const QByteArray& text) {
        return ostrevo_set_block_rules(text.constData());
    }
};

} // namespace Platform

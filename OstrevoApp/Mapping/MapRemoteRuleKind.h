// The Map Remote rules as a registered rule kind: their file, their JSON and the core's setter.
#pragma once

#include "Mapping/MapRemoteRule.h"
#include "Platform/RuleStore.h"

#include <ostrevo_core.h>

#include <cstdint>

namespace Platform {

template <> struct RuleKind<MapRemoteRule> {
    static constexpr const char* fileName = "map_remote_rules.json";
    static std::optional<QList<MapRemoteRule>> decode(const QByteArray& text) {
        return MapRemoteRule::listFromJson(text);
    }
    static QByteArray encode(const QList<MapRemoteRule>& rules) {
        return MapRemoteRule::listToJsonBytes(rules);
    }
    static std::int32_t sendToCore(const QByteArray& text) {
        return ostrevo_set_map_remote_rules(text.constData());
    }
};

} // namespace Platform

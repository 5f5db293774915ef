#include "rules/RuleSetKinds.h"

#include "rules/CompiledRules.h"

#include <iterator>
#include <memory>
#include <vector>

namespace ostrevo::core::rules {

namespace {

template <class Rule> using SetSlot = std::shared_ptr<const std::vector<Rule>> CompiledRules::*;
template <class Rule> using SetReader = std::optional<std::vector<Rule>> (*)(const char*);

// NullClears: a null text is no set at all, which the slot's users read as "not narrowed".
template <class Rule, SetSlot<Rule> slot, SetReader<Rule> read, bool NullClears = false>
std::optional<SlotFill> fillSlot(const char* text) {
    if (NullClears && !text)
        return SlotFill([](CompiledRules& c) { c.*slot = nullptr; });
    auto list = read(text);
    if (!list)
        return std::nullopt;
    return SlotFill([set = std::make_shared<const std::vector<Rule>>(std::move(*list))](CompiledRules& c) {
        c.*slot = set;
    });
}

struct KindRow {
    RuleSetKind kind;
    std::optional<SlotFill> (*read)(const char* text);
};

constexpr KindRow kKindRows[] = {
    {RuleSetKind::MapRemote, fillSlot<MapRemoteRule, &CompiledRules::mapRemote, readMapRemoteRules>},
    {RuleSetKind::Block, fillSlot<BlockRule, &CompiledRules::block, readBlockRules>},
    {RuleSetKind::Rewrite, fillSlot<RewriteRule, &CompiledRules::rewrite, readRewriteRules>},
    {RuleSetKind::ScriptScopes, fillSlot<ScriptScope, &CompiledRules::scripts, readScriptScopes, true>},
};

} // namespace

std::optional<SlotFill> readRuleSet(RuleSetKind kind, const char* text) {
    for (const KindRow& row : kKindRows)
        if (row.kind == kind)
            return row.read(text);
    return std::nullopt;
}

} // namespace ostrevo::core::rules

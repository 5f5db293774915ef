// The rule kinds the app sends whole, as one JSON array each. A kind is one row of the table in
// RuleSetKinds.cpp: its reader and the slot of the compiled snapshot it fills.
#pragma once

#include <functional>
#include <optional>

namespace ostrevo::core::rules {

struct CompiledRules;

enum class RuleSetKind { MapRemote, Block, Rewrite, ScriptScopes };

// Puts a set that was read into its slot of the next snapshot; every other slot stays as it was.
using SlotFill = std::function<void(CompiledRules&)>;

// Reads the text as that kind's whole set; nullopt when the set is refused (the one in force stays).
std::optional<SlotFill> readRuleSet(RuleSetKind kind, const char* text);

} // namespace ostrevo::core::rules

#pragma once

#include <functional>

class BlockListManager;
class BreakpointBridge;
class MapLocalManager;
class MapRemoteRulesManager;
class RewriteRulesManager;
class ScriptRulesManager;

// The six rule stores a rule pack reads and replaces, handed in by the application. Map Remote's store is
// reached through a function because it is made only when first needed (it applies its rules to the core
// when it loads).
struct RuleSetStores {
    MapLocalManager& mapLocal;
    std::function<MapRemoteRulesManager&()> mapRemote;
    RewriteRulesManager& rewrite;
    BlockListManager& block;
    ScriptRulesManager& scripts;
    BreakpointBridge& breakpoints;
};

#pragma once

// The rule stores the application's own instances use, for tests that seed them and read them back.

#include "Breakpoints/BreakpointBridge.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "TrafficFiles/RuleSetStores.h"

inline RuleSetStores sharedRuleStores() {
    return RuleSetStores{MapLocalManager::shared(),
                         []() -> MapRemoteRulesManager& { return MapRemoteRulesManager::shared(); },
                         RewriteRulesManager::shared(),
                         BlockListManager::shared(),
                         ScriptRulesManager::shared(),
                         BreakpointBridge::shared()};
}

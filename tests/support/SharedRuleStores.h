#pragma once

// The rule stores of a set of the application's services, for tests that seed them and read them back.

#include "App/AppServices.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "TrafficFiles/RuleSetStores.h"

inline RuleSetStores ruleStoresOf(AppServices& app) {
    return RuleSetStores{app.mapLocal(), [&app]() -> MapRemoteRulesManager& { return app.mapRemote(); },
                         app.rewrite(),  app.block(),
                         app.scripts(),  app.breakpoints()};
}

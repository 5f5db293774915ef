#include "Scripts/ScriptsServices.h"

#include "Platform/MadeOnce.h"
#include "Scripts/ScriptRulesManager.h"

ScriptsServices::ScriptsServices(Platform::Scheduler& scheduler) : scheduler_(scheduler) {}

ScriptsServices::~ScriptsServices() = default;

ScriptRulesManager& ScriptsServices::rules() {
    return Platform::madeOnce(rules_, [this] { return std::make_unique<ScriptRulesManager>(scheduler_); });
}

#include "Scripts/ScriptBridge.h"

#include "Scripts/ScriptRulesManager.h"

#include "ostrevo_core.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>

namespace {

// The runner the hooks call; set while a bridge exists. The core calls the hooks on its own threads.
std::atomic<ScriptRulesManager*> g_runner{nullptr};

// The arguments are borrowed. NULL answers "unchanged".
char* scriptRequestHook(const char* requestJson) {
    ScriptRulesManager* runner = g_runner.load();
    if (!requestJson || !runner) {
        return nullptr;
    }
    return runner->runRequestScripts(QString::fromUtf8(requestJson));
}

char* scriptResponseHook(const char* requestJson, const char* responseJson) {
    ScriptRulesManager* runner = g_runner.load();
    if (!requestJson || !responseJson || !runner) {
        return nullptr;
    }
    return runner->runResponseScripts(QString::fromUtf8(requestJson), QString::fromUtf8(responseJson));
}

} // namespace

ScriptBridge::ScriptBridge(ScriptRulesManager& rules, QObject* parent) : QObject(parent), rules_(rules) {
    g_runner.store(&rules_);
    connect(&rules_, &ScriptRulesManager::rulesChanged, this, &ScriptBridge::syncHooks);
    syncHooks();
}

ScriptBridge::~ScriptBridge() {
    if (requestHookRegistered_) {
        ostrevo_set_script_request_hook(nullptr);
    }
    if (responseHookRegistered_) {
        ostrevo_set_script_response_hook(nullptr);
    }
    g_runner.store(nullptr);
}

void ScriptBridge::syncHooks() {
    bool wantRequest = false;
    bool wantResponse = false;
    for (const ScriptRule& rule : rules_.rules()) {
        if (rule.isEnabled) {
            wantRequest = wantRequest || ScriptRule::coversRequest(rule.appliesTo);
            wantResponse = wantResponse || ScriptRule::coversResponse(rule.appliesTo);
        }
    }
    // The engine skips the hooks for exchanges no enabled script's pattern could act on.
    nlohmann::json scopes = nlohmann::json::array();
    for (const ScriptRule& rule : rules_.rules()) {
        if (!rule.isEnabled) {
            continue;
        }
        nlohmann::json scope = {{"urlPattern", rule.urlPattern.toStdString()},
                                {"appliesTo", ScriptRule::appliesToText(rule.appliesTo).toStdString()}};
        if (rule.method && !rule.method->trimmed().isEmpty()) {
            scope["method"] = rule.method->toStdString();
        }
        scopes.push_back(std::move(scope));
    }
    const std::string scopesText = scopes.dump();
    if (scopesText != sentScopes_) {
        if (ostrevo_set_script_url_patterns(scopesText.c_str()) == 0) {
            sentScopes_ = scopesText;
        }
    }
    if (wantRequest != requestHookRegistered_) {
        ostrevo_set_script_request_hook(wantRequest ? &scriptRequestHook : nullptr);
        requestHookRegistered_ = wantRequest;
    }
    if (wantResponse != responseHookRegistered_) {
        ostrevo_set_script_response_hook(wantResponse ? &scriptResponseHook : nullptr);
        responseHookRegistered_ = wantResponse;
    }
}

#include "Scripts/ScriptBridge.h"

#include "Scripts/ScriptRulesManager.h"

#include "ostrevo_core.h"

#include <QString>

namespace {

// Called by the core on its own threads; the arguments are borrowed. NULL answers "unchanged".
char* scriptRequestHook(const char* requestJson) {
    if (!requestJson) {
        return nullptr;
    }
    return ScriptRulesManager::shared().runRequestScripts(QString::fromUtf8(requestJson));
}

char* scriptResponseHook(const char* requestJson, const char* responseJson) {
    if (!requestJson || !responseJson) {
        return nullptr;
    }
    return ScriptRulesManager::shared().runResponseScripts(QString::fromUtf8(requestJson),
                                                           QString::fromUtf8(responseJson));
}

} // namespace

ScriptBridge& ScriptBridge::shared() {
    static ScriptBridge* instance = new ScriptBridge();
    return *instance;
}

ScriptBridge::ScriptBridge() {
    ostrevo_set_script_request_hook(&scriptRequestHook);
    ostrevo_set_script_response_hook(&scriptResponseHook);
}

#pragma once

#include <memory>

class ScriptRulesManager;

namespace Platform {
class Scheduler;
}

// The scripts area's long-lived services: the script rules, made on first use (that reads their file and
// starts the script thread). Main thread.
class ScriptsServices {
public:
    explicit ScriptsServices(Platform::Scheduler& scheduler);
    ~ScriptsServices();
    ScriptsServices(const ScriptsServices&) = delete;
    ScriptsServices& operator=(const ScriptsServices&) = delete;

    ScriptRulesManager& rules();

private:
    Platform::Scheduler& scheduler_;
    std::unique_ptr<ScriptRulesManager> rules_;
};

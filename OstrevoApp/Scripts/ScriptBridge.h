#pragma once

#include <QObject>

#include <string>

class ScriptRulesManager;

// Keeps the core's two script hooks registered exactly while an enabled script rule needs them: a
// registered hook makes the engine hold back every message of that phase until its whole body arrived, so
// with no script to run the hooks stay off and streams flow.
class ScriptBridge : public QObject {
    Q_OBJECT

public:
    explicit ScriptBridge(ScriptRulesManager& rules, QObject* parent = nullptr);
    ~ScriptBridge() override;

    // Registers or removes each hook to match the current rules.
    void syncHooks();

private:
    ScriptRulesManager& rules_;
    bool requestHookRegistered_ = false;
    bool responseHookRegistered_ = false;
    std::string sentScopes_; // the patterns the engine holds, as last accepted
};

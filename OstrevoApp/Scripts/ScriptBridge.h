#pragma once

// Exists only to register the core's two script hooks, once per process; the hooks are never removed.
class ScriptBridge {
public:
    static ScriptBridge& shared();

    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

private:
    ScriptBridge();
};

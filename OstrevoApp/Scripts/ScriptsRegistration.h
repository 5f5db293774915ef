#pragma once

class PanelRegistry;
class ScriptRulesManager;

// The Scripts rail panel.
void registerScripts(PanelRegistry& panels, ScriptRulesManager& scripts);

#pragma once

class PanelRegistry;
class ScriptsServices;

// The Scripts rail panel.
void registerScripts(PanelRegistry& panels, ScriptsServices& services);

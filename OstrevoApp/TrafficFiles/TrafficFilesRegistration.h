#pragma once

class HarSessionLibrary;
class NavigationManager;
class PanelRegistry;
class RulePackService;

// The Sessions rail panel, the rule pack share sheet and the Tools menu's "Share rule pack…".
void registerTrafficFiles(PanelRegistry& panels, HarSessionLibrary& sessions, RulePackService& rulePacks,
                          NavigationManager& navigation);

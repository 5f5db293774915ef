#pragma once

class HarSessionLibrary;
class NavigationManager;
class PanelRegistry;
class RulePackService;
namespace Platform {
class FileDialogs;
class Workspace;
}

// The Sessions rail panel (asking through dialogs), the rule pack share sheet and the Tools menu's "Share
// rule pack…".
void registerTrafficFiles(PanelRegistry& panels, HarSessionLibrary& sessions, RulePackService& rulePacks,
                          NavigationManager& navigation, Platform::FileDialogs& dialogs,
                          Platform::Workspace& workspace);

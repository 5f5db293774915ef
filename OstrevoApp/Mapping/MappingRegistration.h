#pragma once

#include "Mapping/MapLocalManager.h"

#include <functional>

class EditorRouter;
class MapRemoteRulesManager;
class NavigationManager;
class PanelRegistry;
namespace Platform {
class FileDialogs;
}

// The Mocks rail panel, the Map Remote sheet and its Tools menu item, and the traffic row's Map Local
// editors. The Map Remote rules are made when the sheet first opens (that loads their file); the Map Local
// editor chooses its file through dialogs.
void registerMapping(EditorRouter& editors, PanelRegistry& panels, MapLocalManager& mapLocal,
                     const EntryReader& reader, std::function<MapRemoteRulesManager&()> mapRemote,
                     NavigationManager& navigation, Platform::FileDialogs& dialogs);

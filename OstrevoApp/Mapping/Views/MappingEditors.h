#pragma once

#include "Mapping/MapLocalManager.h"

#include <functional>

class EditorRouter;
class MapRemoteRulesManager;
namespace Platform {
class FileDialogs;
}

// The traffic list's "Map to Local" / "Edit Map Local" and "Map Remote…" editors; the Map Local one
// chooses its file through dialogs.
void registerMappingEditors(EditorRouter& router, MapLocalManager& mapLocal, const EntryReader& reader,
                            std::function<MapRemoteRulesManager&()> mapRemote,
                            Platform::FileDialogs& dialogs);

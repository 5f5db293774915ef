#pragma once

#include "Mapping/MapLocalManager.h"

#include <functional>

class EditorRouter;
class MapRemoteRulesManager;

// The traffic list's "Map to Local" / "Edit Map Local" and "Map Remote…" editors.
void registerMappingEditors(EditorRouter& router, MapLocalManager& mapLocal,
                            MapLocalManager::EntryReader readEntry,
                            std::function<MapRemoteRulesManager&()> mapRemote);

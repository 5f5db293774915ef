#pragma once

#include "Mapping/MapLocalManager.h"

class EditorRouter;
class MapRemoteRulesManager;

// The traffic list's "Map to Local" / "Edit Map Local" and "Map Remote…" editors.
void registerMappingEditors(EditorRouter& router, MapLocalManager& mapLocal,
                            MapLocalManager::EntryReader readEntry);

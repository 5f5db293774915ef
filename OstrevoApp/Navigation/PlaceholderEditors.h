#pragma once

class EditorRouter;
class MapLocalManager;

// Registers the stand-in editors of the rules and tools whose own editors are not built yet. Each area's
// real editor replaces its stand-in with one registerEditor call of the same kind.
void registerPlaceholderEditors(EditorRouter& router, MapLocalManager& mapLocal);

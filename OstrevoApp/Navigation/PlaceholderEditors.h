#pragma once

class EditorRouter;
class MapLocalManager;

// Registers stand-in editors that show what each editor would be prefilled with. An area's own editor takes
// over its kind with one registerEditor call.
void registerPlaceholderEditors(EditorRouter& router, MapLocalManager& mapLocal);

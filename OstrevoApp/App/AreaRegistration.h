#pragma once

class EditorRouter;
class PanelRegistry;
class ProxyManager;

// Each area's editors, rail panel, sheets and menu items, one line per area. Menus appear in the order
// their areas register them here.
void registerAreas(EditorRouter& editors, PanelRegistry& panels, ProxyManager& proxy);

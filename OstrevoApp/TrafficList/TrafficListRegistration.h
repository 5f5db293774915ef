#pragma once

class NavigationManager;
class PanelRegistry;

// The Edit menu's traffic search items.
void registerTrafficList(PanelRegistry& panels, NavigationManager& navigation);

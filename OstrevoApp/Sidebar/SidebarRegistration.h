#pragma once

class NavigationManager;
class PanelRegistry;
class SidebarServices;

// The rail's two traffic sections, Pinned and All: each shows the traffic list with the rail's own panel
// beside it, and choosing it narrows the list the way the section says.
void registerSidebar(PanelRegistry& panels, SidebarServices& services, NavigationManager& navigation);

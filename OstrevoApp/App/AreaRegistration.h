#pragma once

class AppServices;
class PanelRegistry;

// Each area's editors, rail panel, sheets and menu items, one line per area, with the services it uses.
// Menus appear in the order their areas register them here.
void registerAreas(AppServices& services, PanelRegistry& panels);

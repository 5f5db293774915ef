#pragma once

class MappingServices;
class PanelRegistry;

// The Mocks rail panel, the Map Remote sheet and its Tools menu item, and the traffic row's Map Local
// editors. The Map Remote rules are made when the sheet first opens (that loads their file); the Map Local
// editor chooses its file through the area's dialogs.
void registerMapping(PanelRegistry& panels, MappingServices& services);

#pragma once

class PanelRegistry;
class TrafficFilesServices;

// The Sessions rail panel (asking through the area's dialogs), the rule pack share sheet and the Tools menu's
// "Share rule pack…".
void registerTrafficFiles(PanelRegistry& panels, TrafficFilesServices& services);

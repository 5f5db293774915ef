#pragma once

class PanelRegistry;
class TrafficListServices;

// The Edit menu's traffic search items.
void registerTrafficList(PanelRegistry& panels, TrafficListServices& services);

#pragma once

class BreakpointBridge;
class CoreControls;
class EditorRouter;
class FilterManager;
class MapLocalManager;
class NavigationManager;
class PatternSelection;
class PinManager;
class ProxyManager;
class SslMitmRulesManager;
class TrafficFilesService;

// The services the traffic list and the main window's views work with, handed in by the application.
struct TrafficListServices {
    ProxyManager& proxy;
    BreakpointBridge& breakpoints;
    PinManager& pins;
    FilterManager& filters;
    MapLocalManager& mapLocal;
    SslMitmRulesManager& interception;
    NavigationManager& navigation;
    EditorRouter& editors;
    CoreControls& core;
    TrafficFilesService& trafficFiles;
    PatternSelection& selection;
};

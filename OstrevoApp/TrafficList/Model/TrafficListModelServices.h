#pragma once

class BreakpointBridge;
class CoreControls;
class EditorRouter;
class EntryReader;
class FilterManager;
class MapLocalManager;
class NavigationManager;
class PatternSelection;
class PinManager;
class ProxyManager;
class SslMitmRulesManager;

namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform

// The services the traffic list's view model works with, handed in by the application.
struct TrafficListModelServices {
    ProxyManager& proxy;
    BreakpointBridge& breakpoints;
    PinManager& pins;
    FilterManager& filters;
    MapLocalManager& mapLocal;
    SslMitmRulesManager& interception;
    NavigationManager& navigation;
    EditorRouter& editors;
    CoreControls& core;
    // The sidebar's pattern, group and show-all choice the list filters by.
    PatternSelection& selection;
    EntryReader& entryReader;
    Platform::Scheduler& scheduler;
    // The user's settings, where the inspector keeps its last chosen tabs.
    Platform::UserDefaults& settings;
};

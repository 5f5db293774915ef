#pragma once

#include <functional>

class BreakpointBridge;
class EntryReader;
class EnvironmentManager;
class FilterManager;
class NavigationManager;
class PinManager;
class PostmanWorkspaceViewModel;
class ProxyManager;
class SidebarAlerts;
class SslMitmRulesManager;

namespace Platform {
class Scheduler;
}

// The services the traffic sidebar works with, handed in by whoever makes it. The API-client workspace is
// reached through providers so it is only created when an export runs.
struct SidebarViewServices {
    ProxyManager& proxy;
    EntryReader& entryReader;
    PinManager& pins;
    FilterManager& filters;
    NavigationManager& navigation;
    SslMitmRulesManager& interception;
    BreakpointBridge& breakpoints;
    SidebarAlerts& alerts;
    Platform::Scheduler& scheduler;
    std::function<PostmanWorkspaceViewModel&()> workspace;
    std::function<EnvironmentManager&()> environments;
};

#pragma once

#include <functional>
#include <memory>

class QString;
struct HttpRequest;

class BreakpointBridge;
class CaTrustStore;
class CoreControls;
class EditorRouter;
class EntryReader;
class EnvironmentManager;
class FilterManager;
class MapLocalManager;
class NavigationManager;
class PanelRegistry;
class PatternSelection;
class PinManager;
class PostmanWorkspaceViewModel;
class ProxyManager;
class SetupMenuCoordinator;
class SidebarAlerts;
class SslMitmRulesManager;
class TrafficFilesService;
class UpstreamProxyManager;
class WebSocketSessionManager;
struct OnboardingServices;

namespace Platform {
class Scheduler;
}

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
    PanelRegistry& panels;
    CoreControls& core;
    TrafficFilesService& trafficFiles;
    PatternSelection& selection;
    SidebarAlerts& alerts;
    SetupMenuCoordinator& setupMenu;
    WebSocketSessionManager& webSockets;
    EntryReader& entryReader;
    Platform::Scheduler& scheduler;
    // Made with the settings pane (that reads its stored settings).
    std::function<UpstreamProxyManager&()> upstreamProxy;
    // The API client's workspace and environments are made on first use, so they are reached through
    // providers.
    std::function<PostmanWorkspaceViewModel&()> workspace;
    std::function<EnvironmentManager&()> environments;
    std::function<void(const HttpRequest& request, const QString& host, const QString& scheme)>
        openInApiClient;
    // What the first-run guide works with, assembled each time it is shown.
    std::function<OnboardingServices()> onboarding;
    // The certificate stores the settings pane's trust reset works on.
    std::shared_ptr<CaTrustStore> caTrust;
};

#pragma once

#include "TrafficList/Model/TrafficListServices.h"

#include <memory>

class BlockListManager;
class BreakpointBridge;
class CoreControls;
class CustomCertificateStore;
class EditorRouter;
class EnvironmentManager;
class FilterManager;
class HarSessionLibrary;
class HelperToolManager;
class MapLocalManager;
class MapRemoteRulesManager;
class NavigationManager;
class PanelRegistry;
class PatternSelection;
class PinManager;
class PostmanWorkspaceViewModel;
class ProxyManager;
class RequestExecutor;
class RewriteRulesManager;
class RulePackService;
class ScriptRulesManager;
class SetupMenuCoordinator;
class SslMitmRulesManager;
class SystemProxyManager;
class TrafficFilesService;
class UpstreamProxyManager;

// The application's long-lived services, each made once for the run and handed from here to the views,
// view models and areas that use them. Those marked "on first use" are made when first asked for (making
// them reads their files or reaches the core). The proxy and the breakpoint bridge are the process-wide
// instances the core's callbacks reach. Main thread.
class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    ProxyManager& proxy();
    BreakpointBridge& breakpoints();
    NavigationManager& navigation();
    EditorRouter& editors();
    CoreControls& core();
    PinManager& pins();
    FilterManager& filters();
    SslMitmRulesManager& interception();
    SetupMenuCoordinator& setupMenu();
    MapLocalManager& mapLocal();
    // On first use.
    MapRemoteRulesManager& mapRemote();
    RewriteRulesManager& rewrite();
    BlockListManager& block();
    ScriptRulesManager& scripts();
    // On first use.
    CustomCertificateStore& customCertificates();
    SystemProxyManager& systemProxy();
    HelperToolManager& helperTool();
    // On first use.
    UpstreamProxyManager& upstreamProxy();
    HarSessionLibrary& sessions();
    RulePackService& rulePacks();
    TrafficFilesService& trafficFiles();
    RequestExecutor& requestExecutor();
    // On first use.
    PostmanWorkspaceViewModel& workspace();
    // On first use.
    EnvironmentManager& environments();

    // What the main window and its traffic list work with: these services, the areas' panels and the
    // sidebar's pattern selection.
    TrafficListServices trafficListServices(PanelRegistry& panels, PatternSelection& selection);

private:
    std::unique_ptr<EditorRouter> editors_;
    std::unique_ptr<CoreControls> core_;
    std::unique_ptr<CustomCertificateStore> customCertificates_;
};

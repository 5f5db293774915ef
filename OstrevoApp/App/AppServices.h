#pragma once

#include "App/PlatformServices.h"
#include "MainWindow/MainWindowServices.h"

#include <memory>

class ApiClientCookieJar;
class ApiClientScriptEngine;
class BlockListManager;
class BreakpointBridge;
class CaTrustStore;
class CoreControls;
class CurlRequestRunner;
class CustomCertificateStore;
class EditorRouter;
class EntryReader;
class EnvironmentManager;
class FilterManager;
class HarSessionLibrary;
class HelperToolManager;
class ImportedScriptTrust;
class MapLocalManager;
class MapRemoteRulesManager;
class NavigationManager;
class OnboardingDiagnosisMetrics;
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
class SystemProxyService;
class TrafficFilesService;
class UpstreamProxyManager;
class WebSocketSessionManager;
struct OnboardingServices;

class QWidget;
namespace Platform {
class FileDialogs;
class Scheduler;
class WidgetFileDialogs;
}

// The application's long-lived services, each made once by this object and handed from here to the views,
// view models and areas that use them, each made with the others it works with. Those marked "on first use"
// are made when first asked for (making them reads their files or reaches the core). What they ask of the
// machine comes from the platform's services, handed in made. Making this object reaches no core:
// initialise() starts it; windowReady() finishes the start once the window is up. Main thread.
class AppServices {
public:
    explicit AppServices(PlatformServices platform);
    // Panels and alerts go to dialogs (a test's, which outlives this object) instead of the user's screen.
    AppServices(PlatformServices platform, Platform::FileDialogs& dialogs);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Initialises the core and has the proxy and the breakpoint bridge register its callbacks; once.
    void initialise();
    // The window is made: what shows in it starts, which is the pauses the breakpoints announce; once,
    // after initialise().
    void windowReady();

    // What the services ask of the machine.
    const PlatformServices& platform() const { return platform_; }
    // The certificate stores the machine trusts servers by.
    const std::shared_ptr<CaTrustStore>& caTrust() const { return platform_.caTrust; }

    // The timers, background work and clock every service and view is handed.
    Platform::Scheduler& scheduler();
    // The open and save panels and alerts every area shows.
    Platform::FileDialogs& fileDialogs() { return fileDialogs_; }
    // The window panels and alerts belong to when no sheet or other window is active; once it is made.
    void setDialogParentWindow(QWidget* window);
    ProxyManager& proxy();
    BreakpointBridge& breakpoints();
    NavigationManager& navigation();
    EditorRouter& editors();
    CoreControls& core();
    // Reads exchanges in full from the core, off the main thread.
    EntryReader& entryReader();
    // On first use.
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
    ImportedScriptTrust& scriptTrust();
    ApiClientCookieJar& cookieJar();
    ApiClientScriptEngine& scriptEngine();
    CurlRequestRunner& requestRunner();
    WebSocketSessionManager& webSockets();
    // On first use; its writes are finished as the services end.
    OnboardingDiagnosisMetrics& onboardingMetrics();
    // What onboarding works with, over these services; relaunch replaces the running instance with a new one
    // (without it a relaunch request does nothing).
    OnboardingServices onboarding(std::function<void()> relaunch = {});

    // What the main window and its traffic list work with: these services, the areas' panels and the
    // sidebar's pattern selection; relaunch as for onboarding.
    MainWindowServices mainWindowServices(PanelRegistry& panels, PatternSelection& selection,
                                          std::function<void()> relaunch = {});

private:
    AppServices(PlatformServices platform, std::unique_ptr<Platform::WidgetFileDialogs> widgetDialogs,
                Platform::FileDialogs* dialogs);

    PlatformServices platform_;
    bool initialised_ = false;
    bool windowReady_ = false;
    Platform::Scheduler& scheduler_;
    // Null when a test's dialogs were put in.
    std::unique_ptr<Platform::WidgetFileDialogs> widgetDialogs_;
    Platform::FileDialogs& fileDialogs_;
    // Declared so that each goes before the services it was made with.
    std::unique_ptr<ProxyManager> proxy_;
    std::unique_ptr<BreakpointBridge> breakpoints_;
    std::unique_ptr<NavigationManager> navigation_;
    std::unique_ptr<EditorRouter> editors_;
    std::unique_ptr<CoreControls> core_;
    std::unique_ptr<EntryReader> entryReader_;
    std::unique_ptr<CustomCertificateStore> customCertificates_;
    std::unique_ptr<FilterManager> filters_;
    std::unique_ptr<PinManager> pins_;
    std::unique_ptr<SslMitmRulesManager> interception_;
    std::unique_ptr<SetupMenuCoordinator> setupMenu_;
    std::unique_ptr<MapLocalManager> mapLocal_;
    std::unique_ptr<MapRemoteRulesManager> mapRemote_;
    std::unique_ptr<RewriteRulesManager> rewrite_;
    std::unique_ptr<BlockListManager> block_;
    std::unique_ptr<ScriptRulesManager> scripts_;
    std::shared_ptr<HelperToolManager> helperTool_;
    std::unique_ptr<SystemProxyManager> systemProxy_;
    std::unique_ptr<UpstreamProxyManager> upstreamProxy_;
    std::unique_ptr<ImportedScriptTrust> scriptTrust_;
    std::unique_ptr<ApiClientCookieJar> cookieJar_;
    std::unique_ptr<ApiClientScriptEngine> scriptEngine_;
    std::unique_ptr<CurlRequestRunner> requestRunner_;
    std::unique_ptr<EnvironmentManager> environments_;
    std::unique_ptr<RequestExecutor> requestExecutor_;
    std::unique_ptr<PostmanWorkspaceViewModel> workspace_;
    std::unique_ptr<TrafficFilesService> trafficFiles_;
    std::unique_ptr<HarSessionLibrary> sessions_;
    std::unique_ptr<RulePackService> rulePacks_;
    std::unique_ptr<WebSocketSessionManager> webSockets_;
    std::unique_ptr<OnboardingDiagnosisMetrics> onboardingMetrics_;
};

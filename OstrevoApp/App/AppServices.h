#pragma once

#include "App/PlatformServices.h"
#include "MainWindow/MainWindowServices.h"
#include "TrafficFiles/RuleSetStores.h"

#include <memory>

class ApiClientServices;
class BreakpointsServices;
class CertificatesServices;
class CoreControls;
class EditorRouter;
class EntryReader;
class MappingServices;
class NavigationManager;
class OnboardingDiagnosisMetrics;
class PanelRegistry;
class ProxyManager;
class RewriteBlockServices;
class ScriptsServices;
class SettingsServices;
class SidebarServices;
class SystemProxyServices;
class TrafficFilesServices;
class TrafficListServices;
class WebSocketSessionManager;
struct OnboardingServices;

class QWidget;
namespace Platform {
class FileDialogs;
class SaveFailureAlerts;
class Scheduler;
class WidgetFileDialogs;
}

// The application's long-lived services: the few every area works with (the proxy, navigation, editors, the
// core's controls, the entry reader) and one set per area, which owns that area's managers. Each area's set
// is made here, once, after the shared ones and the other areas' it is made with, and handed from here to
// what uses it; what an area makes on first use (it reads files or reaches the core) it makes itself. What
// they ask of the machine comes from the platform's services, handed in made. Making this object reaches no
// core: initialise() starts it; windowReady() finishes the start once the window is up. Main thread.
class AppServices {
public:
    explicit AppServices(PlatformServices platform);
    // Panels and alerts go to dialogs (a test's, which outlives this object) instead of the user's screen.
    AppServices(PlatformServices platform, Platform::FileDialogs& dialogs);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The user's setting of the body file's limit, in bytes (ProxyManager::bodyFileLimit).
    static constexpr const char* bodyFileLimitKey = "com.ostrevo.bodyFileLimit";

    // Initialises the core and has the proxy and the breakpoint bridge register its callbacks; once.
    void initialise();
    // The window is made: what shows in it starts, which is the pauses the breakpoints announce; once,
    // after initialise().
    void windowReady();

    // What the services ask of the machine.
    const PlatformServices& platform() const { return platform_; }
    // The timers, background work and clock every service and view is handed.
    Platform::Scheduler& scheduler() { return scheduler_; }
    // The open and save panels and alerts every area shows.
    Platform::FileDialogs& fileDialogs() { return fileDialogs_; }
    // The window panels and alerts belong to when no sheet or other window is active; once it is made.
    void setDialogParentWindow(QWidget* window);

    // Shared by the areas.
    ProxyManager& proxy() { return *proxy_; }
    NavigationManager& navigation() { return *navigation_; }
    EditorRouter& editors() { return *editors_; }
    CoreControls& core() { return *core_; }
    // Reads exchanges in full from the core, off the main thread.
    EntryReader& entryReader() { return *entryReader_; }

    // The areas.
    BreakpointsServices& breakpoints() { return *breakpoints_; }
    SidebarServices& sidebar() { return *sidebar_; }
    TrafficListServices& trafficList() { return *trafficList_; }
    MappingServices& mapping() { return *mapping_; }
    RewriteBlockServices& rewriteBlock() { return *rewriteBlock_; }
    ScriptsServices& scripts() { return *scripts_; }
    SystemProxyServices& systemProxy() { return *systemProxy_; }
    CertificatesServices& certificates() { return *certificates_; }
    SettingsServices& settingsArea() { return *settingsArea_; }
    ApiClientServices& apiClient() { return *apiClient_; }
    TrafficFilesServices& trafficFiles() { return *trafficFiles_; }
    WebSocketSessionManager& webSockets() { return *webSockets_; }
    // The rule stores of the areas a rule pack reads and replaces; those made on first use are made now.
    RuleSetStores ruleStores();
    // On first use; its writes are finished as the services end.
    OnboardingDiagnosisMetrics& onboardingMetrics();

    // What onboarding works with, over these services; relaunch replaces the running instance with a new one
    // (without it a relaunch request does nothing).
    OnboardingServices onboarding(std::function<void()> relaunch = {});

    // What the main window and its traffic list work with: these services and the areas' panels; relaunch
    // as for onboarding.
    MainWindowServices mainWindowServices(PanelRegistry& panels, std::function<void()> relaunch = {});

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
    // Made in this order, each with those above it: the order is the constructor's and cannot change on
    // first use.
    std::unique_ptr<ProxyManager> proxy_;
    std::unique_ptr<BreakpointsServices> breakpoints_;
    std::unique_ptr<NavigationManager> navigation_;
    std::unique_ptr<EditorRouter> editors_;
    std::unique_ptr<CoreControls> core_;
    std::unique_ptr<EntryReader> entryReader_;
    std::unique_ptr<SidebarServices> sidebar_;
    std::unique_ptr<TrafficListServices> trafficList_;
    std::unique_ptr<MappingServices> mapping_;
    std::unique_ptr<RewriteBlockServices> rewriteBlock_;
    std::unique_ptr<ScriptsServices> scripts_;
    std::unique_ptr<SystemProxyServices> systemProxy_;
    std::unique_ptr<CertificatesServices> certificates_;
    std::unique_ptr<SettingsServices> settingsArea_;
    std::unique_ptr<ApiClientServices> apiClient_;
    std::unique_ptr<TrafficFilesServices> trafficFiles_;
    std::unique_ptr<WebSocketSessionManager> webSockets_;
    std::unique_ptr<OnboardingDiagnosisMetrics> onboardingMetrics_;
    // Shows through fileDialogs_; made after the services, and the first to go.
    std::unique_ptr<Platform::SaveFailureAlerts> saveFailureAlerts_;
};

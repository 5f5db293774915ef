// The process-wide instance of each service below, for what still asks for it by name (AppServices, tests):
// made here, with the services it is handed, so the areas themselves never reach for one another's.

#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/ApplicationRelaunch.h"
#include "Onboarding/OnboardingDiagnosisMetrics.h"
#include "Onboarding/OnboardingServices.h"
#include "Platform/AppSupport.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Session/ProxyManager.h"
#include "Settings/SecretStore.h"
#include "Settings/UpstreamProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "WebSocket/WebSocketSessionManager.h"

#include <QCoreApplication>

ApiClientCookieJar& ApiClientCookieJar::shared() {
    static ApiClientCookieJar* jar = new ApiClientCookieJar();
    return *jar;
}

ApiClientScriptEngine& ApiClientScriptEngine::shared() {
    static ApiClientScriptEngine engine;
    return engine;
}

CurlRequestRunner& CurlRequestRunner::shared() {
    static CurlRequestRunner runner;
    return runner;
}

ImportedScriptTrust& ImportedScriptTrust::shared() {
    static ImportedScriptTrust trust(Platform::UserDefaults::standard());
    return trust;
}

RequestExecutor& RequestExecutor::shared() {
    static RequestExecutor* instance = [] {
        auto* executor = new RequestExecutor();
        if (auto* app = QCoreApplication::instance(); app && executor->thread() != app->thread()) {
            executor->moveToThread(app->thread());
        }
        return executor;
    }();
    return *instance;
}

EnvironmentManager& EnvironmentManager::shared() {
    static EnvironmentManager* instance = new EnvironmentManager(Platform::applicationSupportDirectory());
    return *instance;
}

UpstreamProxyManager& UpstreamProxyManager::shared() {
    static UpstreamProxyManager* instance = new UpstreamProxyManager(
        Platform::applicationSupportFile(QLatin1String(fileName)), SecretStore::current());
    return *instance;
}

WebSocketSessionManager& WebSocketSessionManager::shared() {
    // Kept until exit.
    static auto* manager = new WebSocketSessionManager(Platform::Scheduler::standard());
    return *manager;
}

RulePackService& RulePackService::shared() {
    static RulePackService* service = new RulePackService(
        RuleSetStores{MapLocalManager::shared(),
                      []() -> MapRemoteRulesManager& { return MapRemoteRulesManager::shared(); },
                      RewriteRulesManager::shared(), BlockListManager::shared(), ScriptRulesManager::shared(),
                      BreakpointBridge::shared()},
        NavigationManager::shared());
    return *service;
}

HarSessionLibrary& HarSessionLibrary::shared() {
    static HarSessionLibrary* instance = new HarSessionLibrary(
        Platform::applicationSupportDirectory(),
        Services{ProxyManager::shared(), FilterManager::shared(), NavigationManager::shared()});
    return *instance;
}

TrafficFilesService& TrafficFilesService::shared() {
    static TrafficFilesService* instance =
        new TrafficFilesService(ProxyManager::shared(), RequestExecutor::shared());
    return *instance;
}

PostmanWorkspaceViewModel& PostmanWorkspaceViewModel::shared() {
    static PostmanWorkspaceViewModel* instance =
        new PostmanWorkspaceViewModel(Platform::Scheduler::standard(), EnvironmentManager::shared(),
                                      ImportedScriptTrust::shared(), NavigationManager::shared());
    return *instance;
}

SystemProxyManager& SystemProxyManager::shared() {
    static SystemProxyManager* instance =
        new SystemProxyManager(ProxyManager::shared(), HelperToolManager::shared());
    return *instance;
}

OnboardingServices OnboardingServices::standard() {
    return OnboardingServices{
        ProxyManager::shared(),
        NavigationManager::shared(),
        PinManager::shared(),
        SslMitmRulesManager::shared(),
        SetupMenuCoordinator::shared(),
        Platform::Scheduler::standard(),
        [](std::function<void(bool)> completion) {
            SystemProxyManager::shared().checkProxyStatus(std::move(completion));
        },
        [](std::function<void(bool, std::optional<QString>)> completion) {
            SystemProxyManager::shared().enableProxy(std::move(completion));
        },
        [](std::function<void()> completion) {
            SetupMenuCoordinator::shared().installCAOnSimulator(std::move(completion));
        },
        [] { SetupMenuCoordinator::shared().installCAOnSimulatorWithAlerts(); },
        [] { OnboardingDiagnosisMetrics::startFunnel(); },
        [] { ApplicationRelaunch::request(); },
        [] { return SystemProxyManager::isManagedHere(); },
    };
}

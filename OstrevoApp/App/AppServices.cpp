#include "App/AppServices.h"

#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/InspectorPreviews.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingDiagnosisMetrics.h"
#include "Onboarding/OnboardingServices.h"
#include "Platform/AppSupport.h"
#include "Platform/FileDialogs.h"
#include "Platform/SaveFailures.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Session/ProxyManager.h"
#include "Settings/SecretStore.h"
#include "Settings/UpstreamProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "Traffic/EntryReader.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesService.h"
#include "WebSocket/WebSocketSessionManager.h"

#include <QDir>

namespace {

// The service in slot, made by make the first time it is asked for.
template <typename Service, typename Make> Service& madeOnce(std::unique_ptr<Service>& slot, Make make) {
    if (!slot) {
        slot = make();
    }
    return *slot;
}

// Written by the custom certificates, read by the API client's curl.
QString clientTrustBundlePath() {
    return Platform::applicationSupportFile(QStringLiteral("client-ca-bundle.pem"));
}

} // namespace

AppServices::AppServices(PlatformServices platform)
    : AppServices(std::move(platform), std::make_unique<Platform::WidgetFileDialogs>(), nullptr) {}

AppServices::AppServices(PlatformServices platform, Platform::FileDialogs& dialogs)
    : AppServices(std::move(platform), nullptr, &dialogs) {}

AppServices::AppServices(PlatformServices platform,
                         std::unique_ptr<Platform::WidgetFileDialogs> widgetDialogs,
                         Platform::FileDialogs* dialogs)
    : platform_(std::move(platform)), scheduler_(platform_.scheduler),
      widgetDialogs_(std::move(widgetDialogs)), fileDialogs_(dialogs ? *dialogs : *widgetDialogs_),
      proxy_(std::make_unique<ProxyManager>(scheduler_)), breakpoints_(std::make_unique<BreakpointBridge>()),
      navigation_(std::make_unique<NavigationManager>(platform_.settings)),
      editors_(std::make_unique<EditorRouter>()), core_(std::make_unique<CoreControls>()),
      entryReader_(std::make_unique<EntryReader>(scheduler_, &proxy_->feed())) {
    // A file that could not be saved is told to the user wherever it was written from.
    Platform::SaveFailures::setSink(
        [&dialogs = fileDialogs_](const Platform::AlertOptions& alert) { dialogs.showAlert(alert); });
}

AppServices::~AppServices() {
    // The process may end right after the services: nothing may still be writing the settings then.
    onboardingMetrics_.reset();
    Platform::SaveFailures::setSink({});
}

void AppServices::initialise() {
    if (initialised_) {
        return;
    }
    initialised_ = true;
    proxy_->initialise(scheduler_);
    breakpoints_->initialise();
}

void AppServices::windowReady() {
    if (windowReady_) {
        return;
    }
    windowReady_ = true;
    breakpoints_->announcePauses();
}

void AppServices::setDialogParentWindow(QWidget* window) {
    if (widgetDialogs_) {
        widgetDialogs_->setParentWindow(window);
    }
}

Platform::Scheduler& AppServices::scheduler() {
    return scheduler_;
}

ProxyManager& AppServices::proxy() {
    return *proxy_;
}

BreakpointBridge& AppServices::breakpoints() {
    return *breakpoints_;
}

NavigationManager& AppServices::navigation() {
    return *navigation_;
}

EditorRouter& AppServices::editors() {
    return *editors_;
}

CoreControls& AppServices::core() {
    return *core_;
}

PinManager& AppServices::pins() {
    return madeOnce(pins_, [this] { return std::make_unique<PinManager>(platform_.settings); });
}

FilterManager& AppServices::filters() {
    return madeOnce(filters_, [] { return std::make_unique<FilterManager>(); });
}

SslMitmRulesManager& AppServices::interception() {
    return madeOnce(interception_,
                    [this] { return std::make_unique<SslMitmRulesManager>(platform_.settings); });
}

SetupMenuCoordinator& AppServices::setupMenu() {
    return madeOnce(setupMenu_, [this] {
        return std::make_unique<SetupMenuCoordinator>(navigation(), proxy(), scheduler_, fileDialogs_,
                                                      platform_.settings);
    });
}

MapLocalManager& AppServices::mapLocal() {
    return madeOnce(mapLocal_, [this] { return std::make_unique<MapLocalManager>(platform_.settings); });
}

MapRemoteRulesManager& AppServices::mapRemote() {
    return madeOnce(mapRemote_, [] { return std::make_unique<MapRemoteRulesManager>(); });
}

RewriteRulesManager& AppServices::rewrite() {
    return madeOnce(rewrite_, [] {
        return std::make_unique<RewriteRulesManager>(
            Platform::applicationSupportFile(QLatin1String(RewriteRulesManager::fileName)));
    });
}

BlockListManager& AppServices::block() {
    return madeOnce(block_, [] {
        return std::make_unique<BlockListManager>(
            Platform::applicationSupportFile(QLatin1String(BlockListManager::fileName)));
    });
}

ScriptRulesManager& AppServices::scripts() {
    return madeOnce(scripts_, [this] { return std::make_unique<ScriptRulesManager>(scheduler_); });
}

CustomCertificateStore& AppServices::customCertificates() {
    if (!customCertificates_) {
        customCertificates_ = std::make_unique<CustomCertificateStore>(
            QDir(Platform::applicationSupportDirectory()).filePath(QStringLiteral("CustomCertificates")),
            platform_.caTrust, ClientTrustBundle(clientTrustBundlePath()));
    }
    return *customCertificates_;
}

SystemProxyManager& AppServices::systemProxy() {
    return madeOnce(systemProxy_, [this] {
        return std::make_unique<SystemProxyManager>(proxy(), helperTool(), platform_.systemProxy, scheduler_,
                                                    platform_.settings);
    });
}

HelperToolManager& AppServices::helperTool() {
    if (!helperTool_) {
        helperTool_ = platform_.helperTool ? platform_.helperTool
                                           : std::make_shared<HelperToolManager>(platform_.settings);
    }
    return *helperTool_;
}

UpstreamProxyManager& AppServices::upstreamProxy() {
    return madeOnce(upstreamProxy_, [this] {
        return std::make_unique<UpstreamProxyManager>(
            Platform::applicationSupportFile(QLatin1String(UpstreamProxyManager::fileName)),
            platform_.secrets);
    });
}

HarSessionLibrary& AppServices::sessions() {
    return madeOnce(sessions_, [this] {
        return std::make_unique<HarSessionLibrary>(
            Platform::applicationSupportDirectory(),
            HarSessionLibrary::Services{proxy(), filters(), navigation(), trafficFiles(), scheduler_});
    });
}

RulePackService& AppServices::rulePacks() {
    return madeOnce(rulePacks_, [this] {
        return std::make_unique<RulePackService>(
            RuleSetStores{mapLocal(), [this]() -> MapRemoteRulesManager& { return mapRemote(); }, rewrite(),
                          block(), scripts(), breakpoints()},
            navigation(), fileDialogs_);
    });
}

TrafficFilesService& AppServices::trafficFiles() {
    return madeOnce(trafficFiles_, [this] {
        return std::make_unique<TrafficFilesService>(proxy(), requestExecutor(), scheduler_);
    });
}

RequestExecutor& AppServices::requestExecutor() {
    return madeOnce(requestExecutor_, [this] { return std::make_unique<RequestExecutor>(scheduler_); });
}

PostmanWorkspaceViewModel& AppServices::workspace() {
    return madeOnce(workspace_, [this] {
        return std::make_unique<PostmanWorkspaceViewModel>(scheduler_, environments(), scriptTrust(),
                                                           navigation());
    });
}

EnvironmentManager& AppServices::environments() {
    return madeOnce(environments_, [this] {
        return std::make_unique<EnvironmentManager>(Platform::applicationSupportDirectory(),
                                                    platform_.settings);
    });
}

ImportedScriptTrust& AppServices::scriptTrust() {
    return madeOnce(scriptTrust_,
                    [this] { return std::make_unique<ImportedScriptTrust>(platform_.settings); });
}

ApiClientCookieJar& AppServices::cookieJar() {
    return madeOnce(cookieJar_, [] { return std::make_unique<ApiClientCookieJar>(); });
}

ApiClientScriptEngine& AppServices::scriptEngine() {
    return madeOnce(scriptEngine_, [] { return std::make_unique<ApiClientScriptEngine>(); });
}

CurlRequestRunner& AppServices::requestRunner() {
    return madeOnce(requestRunner_, [] {
        return std::make_unique<CurlRequestRunner>(CurlRequestRunner::ProcessLauncher(),
                                                   clientTrustBundlePath());
    });
}

WebSocketSessionManager& AppServices::webSockets() {
    return madeOnce(webSockets_, [this] { return std::make_unique<WebSocketSessionManager>(scheduler_); });
}

OnboardingDiagnosisMetrics& AppServices::onboardingMetrics() {
    return madeOnce(onboardingMetrics_,
                    [this] { return std::make_unique<OnboardingDiagnosisMetrics>(platform_.settings); });
}

OnboardingServices AppServices::onboarding(std::function<void()> relaunch) {
    return OnboardingServices{
        proxy(),
        navigation(),
        pins(),
        interception(),
        setupMenu(),
        scheduler_,
        platform_.settings,
        [this](std::function<void(bool)> completion) {
            systemProxy().checkProxyStatus(std::move(completion));
        },
        [this](std::function<void(bool, std::optional<QString>)> completion) {
            systemProxy().enableProxy(std::move(completion));
        },
        [this](std::function<void()> completion) { setupMenu().installCAOnSimulator(std::move(completion)); },
        [this] { setupMenu().installCAOnSimulatorWithAlerts(); },
        [this] { onboardingMetrics().startFunnel(); },
        [relaunch = std::move(relaunch)] {
            if (relaunch) {
                relaunch();
            }
        },
        [this] { return platform_.systemProxy->isManaged(); },
        platform_.caTrust,
    };
}

EntryReader& AppServices::entryReader() {
    return *entryReader_;
}

MainWindowServices AppServices::mainWindowServices(PanelRegistry& panels, PatternSelection& selection,
                                                   std::function<void()> relaunch) {
    // In the order the services on first use were always made.
    ProxyManager& proxyManager = proxy();
    BreakpointBridge& breakpointBridge = breakpoints();
    PinManager& pinManager = pins();
    FilterManager& filterManager = filters();
    MapLocalManager& mapLocalManager = mapLocal();
    SslMitmRulesManager& interceptionRules = interception();
    TrafficListModelServices trafficList{
        proxyManager,      breakpointBridge, pinManager,         filterManager, mapLocalManager,
        interceptionRules, navigation(),     editors(),          core(),        selection,
        entryReader(),     scheduler_,       platform_.settings,
    };
    TrafficFilesService& files = trafficFiles();
    SidebarAlerts& alerts = *platform_.alerts;
    SetupMenuCoordinator& coordinator = setupMenu();
    const MapToLocalView::Services mapLocalSheet{mapLocalManager, &entryReader(), fileDialogs_};
    TrafficListViewServices listView{
        panels,
        alerts,
        webSockets(),
        [this]() -> PostmanWorkspaceViewModel& { return workspace(); },
        [this]() -> EnvironmentManager& { return environments(); },
        [this](const HttpRequest& request, const QString& host, const QString& scheme) {
            workspace().openCapturedRequest(request, host, scheme);
        },
        inspectorBodyPreviews(interceptionRules, scheduler_),
    };
    return MainWindowServices{
        std::move(trafficList),
        std::move(listView),
        files,
        coordinator,
        [this]() -> UpstreamProxyManager& { return upstreamProxy(); },
        platform_.caTrust,
        [this, relaunch = std::move(relaunch)] { return onboarding(relaunch); },
        [mapLocalSheet](const TrafficEntry& entry, std::function<void(const HttpResponse&)> onSave,
                        QWidget* parent) -> QDialog* {
            return MapToLocalView::forPausedResponse(entry, std::move(onSave), mapLocalSheet, parent);
        },
        fileDialogs_,
    };
}

#include "App/AppServices.h"

#include "ApiClient/ApiClientServices.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/InspectorPreviews.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Mapping/Views/MapToLocalView.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Onboarding/OnboardingDiagnosisMetrics.h"
#include "Onboarding/OnboardingServices.h"
#include "Platform/AppSupport.h"
#include "Platform/FileDialogs.h"
#include "Platform/MadeOnce.h"
#include "Platform/SaveFailureAlerts.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Platform/WidgetFileDialogs.h"
#include "RewriteBlock/RewriteBlockServices.h"
#include "Scripts/ScriptsServices.h"
#include "Session/ProxyManager.h"
#include "Settings/SettingsServices.h"
#include "Sidebar/SidebarAlerts.h"
#include "Sidebar/SidebarServices.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/SystemProxyServices.h"
#include "Traffic/EntryReader.h"
#include "TrafficFiles/TrafficFilesServices.h"
#include "TrafficList/TrafficListServices.h"
#include "WebSocket/WebSocketSessionManager.h"

#include <algorithm>

namespace {

// Written by the custom certificates, read by the API client's curl.
QString clientTrustBundlePath() {
    return Platform::applicationSupportFile(QStringLiteral("client-ca-bundle.pem"));
}

} // namespace

AppServices::AppServices(PlatformServices platform)
    : AppServices(std::move(platform), std::make_unique<Platform::WidgetFileDialogs>(platform.settings),
                  nullptr) {}

AppServices::AppServices(PlatformServices platform, Platform::FileDialogs& dialogs)
    : AppServices(std::move(platform), nullptr, &dialogs) {}

AppServices::AppServices(PlatformServices platform,
                         std::unique_ptr<Platform::WidgetFileDialogs> widgetDialogs,
                         Platform::FileDialogs* dialogs)
    : platform_(std::move(platform)), scheduler_(platform_.scheduler),
      widgetDialogs_(std::move(widgetDialogs)), fileDialogs_(dialogs ? *dialogs : *widgetDialogs_),
      proxy_(std::make_unique<ProxyManager>(scheduler_)),
      breakpoints_(std::make_unique<BreakpointsServices>()),
      navigation_(std::make_unique<NavigationManager>(platform_.settings)),
      editors_(std::make_unique<EditorRouter>()), core_(std::make_unique<CoreControls>()),
      entryReader_(std::make_unique<EntryReader>(scheduler_, &proxy_->feed())),
      sidebar_(std::make_unique<SidebarServices>(platform_.settings)),
      trafficList_(std::make_unique<TrafficListServices>(*navigation_)),
      mapping_(std::make_unique<MappingServices>(
          MappingServices::Uses{platform_.settings, *editors_, *entryReader_, *navigation_, fileDialogs_})),
      rewriteBlock_(std::make_unique<RewriteBlockServices>(*editors_)),
      scripts_(std::make_unique<ScriptsServices>(scheduler_)),
      systemProxy_(std::make_unique<SystemProxyServices>(SystemProxyServices::Uses{
          *proxy_, scheduler_, platform_.settings, platform_.systemProxy, platform_.helperTool})),
      certificates_(std::make_unique<CertificatesServices>(CertificatesServices::Uses{
          platform_.settings, scheduler_, *navigation_, *proxy_, *core_, fileDialogs_, platform_.caTrust,
          clientTrustBundlePath(),
          [&systemProxy = *systemProxy_]() -> SystemProxyManager& { return systemProxy.manager(); },
          [&sidebar = *sidebar_] { sidebar.showAllTraffic(); }})),
      settingsArea_(std::make_unique<SettingsServices>(platform_.secrets)),
      apiClient_(std::make_unique<ApiClientServices>(ApiClientServices::Uses{
          scheduler_, platform_.settings, *navigation_, *editors_, fileDialogs_, clientTrustBundlePath()})),
      trafficFiles_(std::make_unique<TrafficFilesServices>(TrafficFilesServices::Uses{
          *proxy_, scheduler_, *navigation_, fileDialogs_, *platform_.workspace, sidebar_->filters(),
          [&apiClient = *apiClient_]() -> RequestExecutor& { return apiClient.requestExecutor(); },
          [this] { return ruleStores(); }})),
      webSockets_(std::make_unique<WebSocketSessionManager>(scheduler_)) {
    // A file that could not be saved is told to the user wherever it was written from.
    saveFailureAlerts_ = std::make_unique<Platform::SaveFailureAlerts>(
        [&dialogs = fileDialogs_](const Platform::AlertOptions& alert) { dialogs.showAlert(alert); });
}

AppServices::~AppServices() {
    // The process may end right after the services: nothing may still be writing the settings then.
    onboardingMetrics_.reset();
}

void AppServices::initialise() {
    if (initialised_) {
        return;
    }
    initialised_ = true;
    proxy_->initialise(scheduler_);
    // The body file's limit the user chose, kept as they change it; none: the core's own default.
    Platform::UserDefaults& settings = platform_.settings;
    if (const qint64 limit = settings.integer(QLatin1String(bodyFileLimitKey)); limit > 0) {
        proxy_->setBodyFileLimit(quint64(limit));
    }
    QObject::connect(proxy_.get(), &ProxyManager::bodyFileLimitChanged, proxy_.get(),
                     [&settings, proxy = proxy_.get()](quint64 bytes) {
                         if (!settings.setValue(QLatin1String(bodyFileLimitKey), qint64(bytes))) {
                             // Not stored: the engine and the field go back to what the next launch reads.
                             const qint64 stored = settings.integer(QLatin1String(bodyFileLimitKey));
                             proxy->setBodyFileLimit(quint64(std::max<qint64>(stored, 0)));
                         }
                     });
    breakpoints_->bridge().initialise();
}

void AppServices::windowReady() {
    if (windowReady_) {
        return;
    }
    windowReady_ = true;
    breakpoints_->bridge().announcePauses();
}

void AppServices::setDialogParentWindow(QWidget* window) {
    if (widgetDialogs_) {
        widgetDialogs_->setParentWindow(window);
    }
}

RuleSetStores AppServices::ruleStores() {
    MappingServices& mapping = *mapping_;
    return RuleSetStores{
        mapping.mapLocal(),       [&mapping]() -> MapRemoteRulesManager& { return mapping.mapRemote(); },
        rewriteBlock_->rewrite(), rewriteBlock_->block(),
        scripts_->rules(),        breakpoints_->bridge()};
}

OnboardingDiagnosisMetrics& AppServices::onboardingMetrics() {
    return Platform::madeOnce(onboardingMetrics_, [this] {
        return std::make_unique<OnboardingDiagnosisMetrics>(platform_.settings);
    });
}

OnboardingServices AppServices::onboarding(std::function<void()> relaunch) {
    SetupMenuCoordinator& coordinator = certificates_->setupMenu();
    SystemProxyServices& systemProxy = *systemProxy_;
    return OnboardingServices{
        *proxy_,
        *navigation_,
        sidebar_->pins(),
        certificates_->interception(),
        coordinator,
        scheduler_,
        platform_.settings,
        [&systemProxy](std::function<void(bool)> completion) {
            systemProxy.manager().checkProxyStatus(std::move(completion));
        },
        [&systemProxy](std::function<void(bool, std::optional<QString>)> completion) {
            systemProxy.manager().enableProxy(std::move(completion));
        },
        [&coordinator](std::function<void()> completion) {
            coordinator.installCAOnSimulator(std::move(completion));
        },
        [&coordinator] { coordinator.installCAOnSimulatorWithAlerts(); },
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

MainWindowServices AppServices::mainWindowServices(PanelRegistry& panels, std::function<void()> relaunch) {
    MapLocalManager& mapLocal = mapping_->mapLocal();
    SslMitmRulesManager& interception = certificates_->interception();
    TrafficListModelServices trafficList{
        *proxy_,
        breakpoints_->bridge(),
        sidebar_->pins(),
        sidebar_->filters(),
        mapLocal,
        interception,
        *navigation_,
        *editors_,
        *core_,
        sidebar_->selection(),
        *entryReader_,
        scheduler_,
        platform_.settings,
    };
    ApiClientServices& apiClient = *apiClient_;
    const MapToLocalView::Services mapLocalSheet{mapLocal, entryReader_.get(), fileDialogs_};
    TrafficListViewServices listView{
        panels,
        *platform_.alerts,
        *webSockets_,
        [&apiClient]() -> PostmanWorkspaceViewModel& { return apiClient.workspace(); },
        [&apiClient]() -> EnvironmentManager& { return apiClient.environments(); },
        [&apiClient](const HttpRequest& request, const QString& host, const QString& scheme) {
            apiClient.workspace().openCapturedRequest(request, host, scheme);
        },
        inspectorBodyPreviews(interception, scheduler_),
    };
    SettingsServices& settings = *settingsArea_;
    return MainWindowServices{
        std::move(trafficList),
        std::move(listView),
        trafficFiles_->files(),
        certificates_->setupMenu(),
        [&settings]() -> UpstreamProxyManager& { return settings.upstreamProxy(); },
        platform_.caTrust,
        [this, relaunch = std::move(relaunch)] { return onboarding(relaunch); },
        [mapLocalSheet](const TrafficEntry& entry, std::function<void(const HttpResponse&)> onSave,
                        QWidget* parent) -> QDialog* {
            return MapToLocalView::forPausedResponse(entry, std::move(onSave), mapLocalSheet, parent);
        },
        fileDialogs_,
    };
}

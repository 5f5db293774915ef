#include "App/AppServices.h"

#include "ApiClient/Execution/RequestExecutor.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Navigation/EditorRouter.h"
#include "Navigation/NavigationManager.h"
#include "Platform/AppSupport.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Session/ProxyManager.h"
#include "Settings/UpstreamProxyManager.h"
#include "Sidebar/FilterManager.h"
#include "Sidebar/PinManager.h"
#include "Sidebar/SidebarAlerts.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesService.h"

#include <QDir>

AppServices::AppServices() : editors_(std::make_unique<EditorRouter>()), core_(std::make_unique<CoreControls>()) {
}

AppServices::~AppServices() = default;

ProxyManager& AppServices::proxy() {
    return ProxyManager::shared();
}

BreakpointBridge& AppServices::breakpoints() {
    return BreakpointBridge::shared();
}

NavigationManager& AppServices::navigation() {
    return NavigationManager::shared();
}

EditorRouter& AppServices::editors() {
    return *editors_;
}

CoreControls& AppServices::core() {
    return *core_;
}

PinManager& AppServices::pins() {
    return PinManager::shared();
}

FilterManager& AppServices::filters() {
    return FilterManager::shared();
}

SslMitmRulesManager& AppServices::interception() {
    return SslMitmRulesManager::shared();
}

SetupMenuCoordinator& AppServices::setupMenu() {
    return SetupMenuCoordinator::shared();
}

MapLocalManager& AppServices::mapLocal() {
    return MapLocalManager::shared();
}

MapRemoteRulesManager& AppServices::mapRemote() {
    return MapRemoteRulesManager::shared();
}

RewriteRulesManager& AppServices::rewrite() {
    return RewriteRulesManager::shared();
}

BlockListManager& AppServices::block() {
    return BlockListManager::shared();
}

ScriptRulesManager& AppServices::scripts() {
    return ScriptRulesManager::shared();
}

CustomCertificateStore& AppServices::customCertificates() {
    if (!customCertificates_) {
        customCertificates_ = std::make_unique<CustomCertificateStore>(
            QDir(Platform::applicationSupportDirectory()).filePath(QStringLiteral("CustomCertificates")));
    }
    return *customCertificates_;
}

SystemProxyManager& AppServices::systemProxy() {
    return SystemProxyManager::shared();
}

HelperToolManager& AppServices::helperTool() {
    return HelperToolManager::shared();
}

UpstreamProxyManager& AppServices::upstreamProxy() {
    return UpstreamProxyManager::shared();
}

HarSessionLibrary& AppServices::sessions() {
    return HarSessionLibrary::shared();
}

RulePackService& AppServices::rulePacks() {
    return RulePackService::shared();
}

TrafficFilesService& AppServices::trafficFiles() {
    return TrafficFilesService::shared();
}

RequestExecutor& AppServices::requestExecutor() {
    return RequestExecutor::shared();
}

PostmanWorkspaceViewModel& AppServices::workspace() {
    return PostmanWorkspaceViewModel::shared();
}

EnvironmentManager& AppServices::environments() {
    return EnvironmentManager::shared();
}

TrafficListServices AppServices::trafficListServices(PanelRegistry& panels, PatternSelection& selection) {
    return TrafficListServices{
        proxy(), breakpoints(), pins(), filters(), mapLocal(), interception(), navigation(), editors(), panels,
        core(), trafficFiles(), selection, SidebarAlerts::system(), setupMenu(),
        [this]() -> UpstreamProxyManager& { return upstreamProxy(); },
        [this]() -> PostmanWorkspaceViewModel& { return workspace(); },
        [this]() -> EnvironmentManager& { return environments(); },
        [this](const HttpRequest& request, const QString& host, const QString& scheme) {
            workspace().openCapturedRequest(request, host, scheme);
        }};
}

#include "App/AreaRegistration.h"

#include "ApiClient/ApiClientRegistration.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "Breakpoints/BreakpointBridge.h"
#include "Breakpoints/BreakpointsRegistration.h"
#include "Certificates/CertificatesRegistration.h"
#include "Certificates/CustomCertificateStore.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SslMitmRulesManager.h"
#include "CoreClient/CoreControls.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MapRemoteRulesManager.h"
#include "Mapping/MappingRegistration.h"
#include "Navigation/NavigationManager.h"
#include "RewriteBlock/BlockListManager.h"
#include "RewriteBlock/RewriteBlockRegistration.h"
#include "RewriteBlock/RewriteRulesManager.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsRegistration.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesRegistration.h"
#include "TrafficList/TrafficListRegistration.h"

void registerAreas(EditorRouter& editors, PanelRegistry& panels, ProxyManager& proxy) {
    NavigationManager& navigation = NavigationManager::shared();
    registerTrafficList(panels, navigation);
    registerCertificates(panels,
                         {SslMitmRulesManager::shared(), SetupMenuCoordinator::shared(),
                          []() -> CustomCertificateStore& { return CustomCertificateStore::shared(); },
                          navigation, proxy, SystemProxyManager::shared(), CoreControls::shared()});
    registerMapping(
        editors, panels, MapLocalManager::shared(),
        [&proxy](const QString& id) { return proxy.entryFromCore(id); },
        []() -> MapRemoteRulesManager& { return MapRemoteRulesManager::shared(); }, navigation);
    registerTrafficFiles(panels, HarSessionLibrary::shared(), RulePackService::shared(), navigation);
    registerApiClient(editors, panels, PostmanWorkspaceViewModel::shared(), EnvironmentManager::shared());
    registerBreakpoints(panels, BreakpointBridge::shared());
    registerScripts(panels, ScriptRulesManager::shared());
    registerRewriteBlock(editors, panels, RewriteRulesManager::shared(), BlockListManager::shared());
}

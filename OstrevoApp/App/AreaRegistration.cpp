#include "App/AreaRegistration.h"

#include "ApiClient/ApiClientRegistration.h"
#include "ApiClient/Execution/ApiClientScriptEngine.h"
#include "ApiClient/Execution/CurlRequestRunner.h"
#include "ApiClient/Execution/ImportedScriptTrust.h"
#include "ApiClient/Model/ApiClientCookieJar.h"
#include "ApiClient/Model/EnvironmentManager.h"
#include "ApiClient/Model/PostmanWorkspaceViewModel.h"
#include "App/AppServices.h"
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
#include "Traffic/EntryReader.h"
#include "TrafficFiles/HarSessionLibrary.h"
#include "TrafficFiles/RulePackService.h"
#include "TrafficFiles/TrafficFilesRegistration.h"
#include "TrafficList/TrafficListRegistration.h"

void registerAreas(AppServices& services, PanelRegistry& panels) {
    EditorRouter& editors = services.editors();
    NavigationManager& navigation = services.navigation();
    ProxyManager& proxy = services.proxy();
    registerTrafficList(panels, navigation);
    registerCertificates(panels,
                         {services.interception(), services.setupMenu(),
                          [&services]() -> CustomCertificateStore& { return services.customCertificates(); },
                          navigation, proxy, services.systemProxy(), services.core(), services.caTrust(),
                          services.fileDialogs()});
    registerMapping(
        editors, panels, services.mapLocal(), services.entryReader(),
        [&services]() -> MapRemoteRulesManager& { return services.mapRemote(); }, navigation,
        services.fileDialogs());
    registerTrafficFiles(panels, services.sessions(), services.rulePacks(), navigation,
                         services.fileDialogs(), *services.platform().workspace);
    PostmanRequestWorkspace::Services requests;
    requests.environments = &services.environments();
    requests.cookieJar = &services.cookieJar();
    requests.scriptEngine = &services.scriptEngine();
    requests.runner = &services.requestRunner();
    requests.scriptTrust = &services.scriptTrust();
    registerApiClient(editors, panels, services.workspace(), services.environments(), requests,
                      services.fileDialogs());
    registerBreakpoints(panels, services.breakpoints());
    registerScripts(panels, services.scripts());
    registerRewriteBlock(editors, panels, services.rewrite(), services.block());
}

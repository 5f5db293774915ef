#include "App/AreaRegistration.h"

#include "ApiClient/ApiClientRegistration.h"
#include "App/AppServices.h"
#include "Breakpoints/BreakpointsRegistration.h"
#include "Certificates/CertificatesRegistration.h"
#include "Mapping/MappingRegistration.h"
#include "RewriteBlock/RewriteBlockRegistration.h"
#include "Scripts/ScriptsRegistration.h"
#include "Sidebar/SidebarRegistration.h"
#include "TrafficFiles/TrafficFilesRegistration.h"
#include "TrafficList/TrafficListRegistration.h"

void registerAreas(AppServices& services, PanelRegistry& panels) {
    registerSidebar(panels, services.sidebar(), services.navigation());
    registerTrafficList(panels, services.trafficList());
    registerCertificates(panels, services.certificates());
    registerMapping(panels, services.mapping());
    registerTrafficFiles(panels, services.trafficFiles());
    registerApiClient(panels, services.apiClient());
    registerBreakpoints(panels, services.breakpoints());
    registerScripts(panels, services.scripts());
    registerRewriteBlock(panels, services.rewriteBlock());
}

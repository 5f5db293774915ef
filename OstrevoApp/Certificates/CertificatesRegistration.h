#pragma once

#include <functional>
#include <memory>

class CaTrustStore;
class CoreControls;
class CustomCertificateStore;
class NavigationManager;
class PanelRegistry;
class ProxyManager;
class SetupMenuCoordinator;
class SslMitmRulesManager;
class SystemProxyManager;
namespace Platform {
class FileDialogs;
}

struct CertificatesServices {
    SslMitmRulesManager& interception;
    SetupMenuCoordinator& coordinator;
    // Made when its sheet first opens (that reads its folder).
    std::function<CustomCertificateStore&()> customCertificates;
    NavigationManager& navigation;
    ProxyManager& proxy;
    SystemProxyManager& systemProxy;
    CoreControls& core;
    std::shared_ptr<CaTrustStore> caTrust;
    Platform::FileDialogs& dialogs;
};

// The SSL Proxying rail panel, the Setup menu, and the certificate guides and custom certificates sheets the
// menu's flags ask for.
void registerCertificates(PanelRegistry& panels, const CertificatesServices& services);

#pragma once

#include <QString>

#include <functional>
#include <memory>

class CaTrustStore;
class CoreControls;
class CustomCertificateStore;
class NavigationManager;
class ProxyManager;
class SetupMenuCoordinator;
class SslMitmRulesManager;
class SystemProxyManager;

namespace Platform {
class FileDialogs;
class Scheduler;
class UserDefaults;
} // namespace Platform

// The certificates area's long-lived services: the interception rules and the Setup menu's coordinator, made
// with the area, and the custom certificates, made on first use (that reads their folder); with the shared
// services its panel, menu and sheets work with. Main thread.
class CertificatesServices {
public:
    struct Uses {
        Platform::UserDefaults& settings;
        Platform::Scheduler& scheduler;
        NavigationManager& navigation;
        ProxyManager& proxy;
        CoreControls& core;
        Platform::FileDialogs& dialogs;
        // The certificate stores the machine trusts servers by.
        std::shared_ptr<CaTrustStore> caTrust;
        // Where the custom certificates are written for the API client's requests to trust.
        QString clientTrustBundle;
        // The device guides show the proxy's address on the network; made when first asked for.
        std::function<SystemProxyManager&()> systemProxy;
        // Choosing the SSL section shows the whole traffic, narrowed by nothing.
        std::function<void()> showAllTraffic;
    };

    explicit CertificatesServices(Uses uses);
    ~CertificatesServices();
    CertificatesServices(const CertificatesServices&) = delete;
    CertificatesServices& operator=(const CertificatesServices&) = delete;

    const Uses& uses() const { return uses_; }
    SslMitmRulesManager& interception() { return *interception_; }
    SetupMenuCoordinator& setupMenu() { return *setupMenu_; }
    CustomCertificateStore& customCertificates();

private:
    Uses uses_;
    std::unique_ptr<CustomCertificateStore> customCertificates_;
    std::unique_ptr<SslMitmRulesManager> interception_;
    std::unique_ptr<SetupMenuCoordinator> setupMenu_;
};

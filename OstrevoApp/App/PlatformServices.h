#pragma once

#include <memory>

class CaTrustStore;
class HelperToolManager;
class SecretStore;
class SidebarAlerts;
class SystemProxyService;

namespace Platform {
class Scheduler;
class UserDefaults;
class Workspace;
} // namespace Platform

// What the application asks of the machine it runs on: the desktop's proxy setting, the certificate stores it
// trusts servers by, the user's settings, other programs, the keyring, alerts and the timers. Made first and
// handed to AppServices, which hands each on to what uses it; tests make one of fakes.
struct PlatformServices {
    Platform::Scheduler& scheduler;
    Platform::UserDefaults& settings;
    std::shared_ptr<Platform::Workspace> workspace;
    std::shared_ptr<SystemProxyService> systemProxy;
    std::shared_ptr<CaTrustStore> caTrust;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<SidebarAlerts> alerts;
    // Where the system proxy is set through the privileged helper, the one it uses; else none, and the
    // application makes its own when first asked for.
    std::shared_ptr<HelperToolManager> helperTool;

    // This machine's: chosen once by platform and by what the desktop has.
    static PlatformServices forThisMachine();
};

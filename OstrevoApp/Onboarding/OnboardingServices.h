#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CaTrustStore;
class NavigationManager;
namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform
class PinManager;
class ProxyManager;
class SetupMenuCoordinator;
class SslMitmRulesManager;

// What onboarding works with. The system-proxy calls, the simulator installs, the funnel and the relaunch
// are functions so tests can answer them without touching the machine.
struct OnboardingServices {
    using ProxyStatusCheck = std::function<void(std::function<void(bool active)>)>;
    using ProxyEnable =
        std::function<void(std::function<void(bool success, std::optional<QString> message)>)>;

    ProxyManager& proxy;
    NavigationManager& navigation;
    PinManager& pins;
    SslMitmRulesManager& interception;
    SetupMenuCoordinator& setupMenu;
    Platform::Scheduler& scheduler;
    // Where the certificate servers' device signals and the trusted simulators are recorded.
    Platform::UserDefaults& settings;
    // Completions run on the main thread.
    ProxyStatusCheck checkSystemProxy;
    ProxyEnable enableSystemProxy;
    std::function<void(std::function<void()> completion)> installCAOnSimulator;
    std::function<void()> installCAOnSimulatorWithAlerts;
    std::function<void()> startFunnel;
    // Replaces this instance with a new one; does nothing when no new one can be started.
    std::function<void()> relaunch;
    // Whether this desktop has a proxy setting the app can switch on; unset reads as yes.
    std::function<bool()> systemProxyManaged;
    // The stores this computer trusts servers by; the browser's certificate probe asks it on a worker.
    // Unset reads as not trusted.
    std::shared_ptr<CaTrustStore> caTrust;
};

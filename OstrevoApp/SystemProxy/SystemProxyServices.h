#pragma once

#include <memory>

class HelperToolManager;
class ProxyManager;
class SystemProxyManager;
class SystemProxyService;

namespace Platform {
class Scheduler;
class UserDefaults;
} // namespace Platform

// The system proxy area's long-lived services: the privileged helper and the manager that points the
// desktop's proxy setting at ours, each made on first use (the helper asks its socket whether it is
// installed; the manager reads the machine's network). Main thread.
class SystemProxyServices {
public:
    struct Uses {
        ProxyManager& proxy;
        Platform::Scheduler& scheduler;
        Platform::UserDefaults& settings;
        // How this desktop's proxy setting is changed.
        std::shared_ptr<SystemProxyService> desktop;
        // The helper the desktop's proxy is set through, if the platform has one made; else one is made here.
        std::shared_ptr<HelperToolManager> helperTool;
    };

    explicit SystemProxyServices(Uses uses);
    ~SystemProxyServices();
    SystemProxyServices(const SystemProxyServices&) = delete;
    SystemProxyServices& operator=(const SystemProxyServices&) = delete;

    HelperToolManager& helperTool();
    SystemProxyManager& manager();

private:
    Uses uses_;
    std::unique_ptr<SystemProxyManager> manager_;
};

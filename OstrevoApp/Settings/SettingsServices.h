#pragma once

#include <memory>

class SecretStore;
class UpstreamProxyManager;

// The settings area's long-lived services: the upstream proxy, made on first use (that reads its file and
// its password from the keyring, and hands the proxy to the core). Main thread.
class SettingsServices {
public:
    explicit SettingsServices(std::shared_ptr<SecretStore> secrets);
    ~SettingsServices();
    SettingsServices(const SettingsServices&) = delete;
    SettingsServices& operator=(const SettingsServices&) = delete;

    UpstreamProxyManager& upstreamProxy();

private:
    std::shared_ptr<SecretStore> secrets_;
    std::unique_ptr<UpstreamProxyManager> upstreamProxy_;
};

#include "Settings/SettingsServices.h"

#include "Platform/AppSupport.h"
#include "Platform/MadeOnce.h"
#include "Settings/SecretStore.h"
#include "Settings/UpstreamProxyManager.h"

SettingsServices::SettingsServices(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

SettingsServices::~SettingsServices() = default;

UpstreamProxyManager& SettingsServices::upstreamProxy() {
    return Platform::madeOnce(upstreamProxy_, [this] {
        return std::make_unique<UpstreamProxyManager>(
            Platform::applicationSupportFile(QLatin1String(UpstreamProxyManager::fileName)), secrets_);
    });
}

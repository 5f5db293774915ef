#pragma once

#include "Settings/UpstreamProxyConfig.h"

#include <QObject>
#include <QString>

#include <memory>

class SecretStore;
namespace Platform {
class SerialQueue;
}

// Keeps the upstream proxy setting: stored in "upstream_proxy.json" (owner-only), the password in the desktop
// keyring when one answers, and handed to the core after every change. Main thread only.
class UpstreamProxyManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* fileName = "upstream_proxy.json";
    static constexpr const char* secretItem = "upstream-proxy";

    // Loads the file and hands it to the core at once; the keyring is asked in the background (a password it
    // holds reaches the core when it answers, one found in the file moves into it) and never holds this up.
    UpstreamProxyManager(QString storagePath, std::shared_ptr<SecretStore> store, QObject* parent = nullptr);
    ~UpstreamProxyManager() override;

    const UpstreamProxyConfig& config() const { return config_; }
    // Every write publishes, saves and tells the core, even when nothing changed.
    void setConfig(const UpstreamProxyConfig& config);
    const QString& storagePath() const { return storagePath_; }
    // True once the keyring has answered (or was found absent).
    bool isSecretStoreSettled() const { return settled_; }
    bool keepsPasswordInSecretStore() const { return storeAvailable_; }

signals:
    void configChanged();
    void secretStoreSettled();

private:
    void load();
    void settle(bool available, bool moved, std::optional<QString> storedPassword);
    void save();
    void applyToCore();

    QString storagePath_;
    std::shared_ptr<SecretStore> store_;
    std::unique_ptr<Platform::SerialQueue> storeQueue_;
    UpstreamProxyConfig config_;
    bool settled_ = false;
    bool storeAvailable_ = false;
    bool editedBeforeSettled_ = false;
    bool passwordEditedBeforeSettled_ = false;
    QString passwordInStore_;
    QString passwordInFileAtLoad_;
};

#pragma once

#include "Settings/UpstreamProxyConfig.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class SecretStore;
namespace Platform {
class SerialQueue;
}

// Keeps the upstream proxy setting: stored in "upstream_proxy.json" (owner-only), the password in the desktop
// keyring when one answers, and handed to the core after every change. The file keeps a password until the
// keyring has taken it, so a keyring call cut short by a quit loses nothing. Main thread only.
class UpstreamProxyManager final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* fileName = "upstream_proxy.json";
    static constexpr const char* secretItem = "upstream-proxy";
    // How long going away waits for the keyring: one that answers at once takes the last password typed,
    // one waiting on a prompt is left to itself (the file still holds what it has not taken).
    static constexpr int keyringWaitAtQuitMs = 250;

    // Loads the file and hands it to the core at once; the keyring is asked in the background (a password it
    // holds reaches the core when it answers, one found in the file moves into it) and never holds this up.
    UpstreamProxyManager(QString storagePath, std::shared_ptr<SecretStore> store, QObject* parent = nullptr);
    ~UpstreamProxyManager() override;

    const UpstreamProxyConfig& config() const { return config_; }
    // Every write publishes, saves and tells the core, even when nothing changed. One the file could not take
    // is undone: the configuration published and handed over is the stored one again.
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
    // False when the file could not be written (the keyring is then not asked either).
    bool save();
    void keyringWriteFinished(bool taken);
    void applyToCore();

    QString storagePath_;
    std::shared_ptr<SecretStore> store_;
    std::unique_ptr<Platform::SerialQueue> storeQueue_;
    UpstreamProxyConfig config_;
    // What the file and the keyring hold: what the next launch reads.
    UpstreamProxyConfig stored_;
    bool settled_ = false;
    bool storeAvailable_ = false;
    bool editedBeforeSettled_ = false;
    bool passwordEditedBeforeSettled_ = false;
    // Keyring writes sent and not yet answered; the file holds the password while any is.
    int keyringWritesInFlight_ = 0;
    // Set by the worker at a refusal, read when going away without its answer.
    std::shared_ptr<std::atomic<bool>> keyringRefused_ = std::make_shared<std::atomic<bool>>(false);
    QString passwordInStore_;
    QString passwordInFileAtLoad_;
};

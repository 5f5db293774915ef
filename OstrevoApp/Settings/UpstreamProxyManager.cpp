#include "Settings/UpstreamProxyManager.h"

#include "Platform/MainThread.h"
#include "Platform/RuleFile.h"
#include "Platform/SerialQueue.h"
#include "Settings/SecretStore.h"

#include <ostrevo_core.h>

#include <QCoreApplication>

#include <QFile>
#include <QPointer>
#include <atomic>
#include <chrono>

namespace {

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

UpstreamProxyManager::UpstreamProxyManager(QString storagePath, std::shared_ptr<SecretStore> store,
                                           QObject* parent)
    : QObject(parent), storagePath_(std::move(storagePath)), store_(std::move(store)),
      storeQueue_(std::make_unique<Platform::SerialQueue>("com.ostrevo.upstreamProxy.secrets")) {
    load();
}

UpstreamProxyManager::~UpstreamProxyManager() {
    // Quitting never waits on a keyring prompt: what the keyring has not taken is still in the file.
    if (!storeQueue_->drainFor(std::chrono::milliseconds(keyringWaitAtQuitMs))) {
        Platform::SerialQueue::abandon(std::move(storeQueue_));
        return;
    }
    // Their answers were on their way to this object: the same ending here. A refusal made storeAvailable_
    // false only in an answer that will not arrive, so the password stays in the file then.
    if (keyringWritesInFlight_ > 0 && storeAvailable_ && !keyringRefused_->load()) {
        keyringWritesInFlight_ = 0;
        save();
    }
}

void UpstreamProxyManager::load() {
    QFile file(storagePath_);
    if (file.exists()) {
        // A file left readable by others by an older build is tightened before anything else.
        file.setPermissions(ownerOnly);
    }
    if (file.open(QIODevice::ReadOnly)) {
        if (auto loaded = UpstreamProxyConfig::fromJson(file.readAll())) {
            config_ = *loaded;
        }
    }
    stored_ = config_;
    const QString filePassword = config_.password;
    passwordInFileAtLoad_ = filePassword;
    // The core gets what is stored now; the keyring (which may prompt, or hang on a dead bus) answers later.
    applyToCore();
    QPointer<UpstreamProxyManager> self(this);
    std::shared_ptr<SecretStore> store = store_;
    storeQueue_->async([self, store, filePassword] {
        const bool available = store && store->isAvailable();
        bool moved = false;
        std::optional<QString> stored;
        if (available) {
            if (!filePassword.isEmpty()) {
                moved = store->write(QLatin1String(secretItem), filePassword);
            } else {
                stored = store->read(QLatin1String(secretItem));
            }
        }
        Platform::postMain([self, available, moved, stored] {
            if (self) {
                self->settle(available, moved, stored);
            }
        });
    });
}

void UpstreamProxyManager::settle(bool available, bool moved, std::optional<QString> storedPassword) {
    // A keyring that refused the password found in the file leaves it where it was.
    storeAvailable_ = available && (moved || passwordInFileAtLoad_.isEmpty());
    bool passwordArrived = false;
    if (moved) {
        passwordInStore_ = passwordInFileAtLoad_;
    } else if (storedPassword) {
        passwordInStore_ = *storedPassword;
        stored_.password = *storedPassword;
        // An edit of other fields meanwhile keeps the keyring's password; a typed password wins.
        if (!passwordEditedBeforeSettled_ && config_.password != *storedPassword) {
            config_.password = *storedPassword;
            passwordArrived = true;
        }
    }
    settled_ = true;
    if ((moved || editedBeforeSettled_) && !save() && editedBeforeSettled_) {
        config_ = stored_;
        passwordArrived = true; // shown and handed over below
    }
    if (passwordArrived) {
        emit configChanged();
        applyToCore();
    }
    emit secretStoreSettled();
}

void UpstreamProxyManager::setConfig(const UpstreamProxyConfig& config) {
    if (!settled_ && config.password != config_.password) {
        passwordEditedBeforeSettled_ = true;
    }
    config_ = config;
    emit configChanged();
    if (!settled_) {
        // Saved once the keyring has said where the password goes; the core follows at once all the same.
        editedBeforeSettled_ = true;
        applyToCore();
        return;
    }
    if (!save()) {
        // Not stored: the form and the core go back to what the next launch reads.
        config_ = stored_;
        emit configChanged();
    }
    applyToCore();
}

bool UpstreamProxyManager::save() {
    UpstreamProxyConfig stored = config_;
    const bool passwordToKeyring = storeAvailable_ && config_.password != passwordInStore_;
    // Until the keyring has it, the password stays in the file too.
    if (storeAvailable_ && !passwordToKeyring && keyringWritesInFlight_ == 0) {
        stored.password.clear();
    }
    // The file first: a password it could not take is not handed to the keyring either.
    if (!Platform::RuleFile::writeOwnerOnly(storagePath_, stored.toJson())) {
        return false;
    }
    stored_ = config_;
    if (passwordToKeyring) {
        passwordInStore_ = config_.password;
        ++keyringWritesInFlight_;
        std::shared_ptr<SecretStore> store = store_;
        const QString password = config_.password;
        QPointer<UpstreamProxyManager> self(this);
        std::shared_ptr<std::atomic<bool>> refused = keyringRefused_;
        storeQueue_->async([self, store, password, refused] {
            const bool taken = store->write(QLatin1String(secretItem), password);
            if (!taken) {
                *refused = true;
            }
            Platform::postMain([self, taken] {
                if (self) {
                    self->keyringWriteFinished(taken);
                }
            });
        });
    }
    return true;
}

void UpstreamProxyManager::keyringWriteFinished(bool taken) {
    --keyringWritesInFlight_;
    if (!taken) {
        // The keyring refused (locked, gone): the file keeps the password from now on.
        if (storeAvailable_) {
            storeAvailable_ = false;
            save();
        }
        return;
    }
    if (keyringWritesInFlight_ == 0 && storeAvailable_) {
        save(); // the password leaves the file
    }
}

void UpstreamProxyManager::applyToCore() {
    if (!config_.isUsable()) {
        ostrevo_set_upstream_proxy(nullptr);
        return;
    }
    const QByteArray json = config_.toJson();
    ostrevo_set_upstream_proxy(json.constData());
}

#include "Settings/UpstreamProxyManager.h"

#include "Platform/SerialQueue.h"
#include "Settings/SecretStore.h"

#include <ostrevo_core.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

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
    // Pending keyring writes finish before the queue goes.
    storeQueue_->drain();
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
        QMetaObject::invokeMethod(
            qApp,
            [self, available, moved, stored] {
                if (self) {
                    self->settle(available, moved, stored);
                }
            },
            Qt::QueuedConnection);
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
        // An edit of other fields meanwhile keeps the keyring's password; a typed password wins.
        if (!passwordEditedBeforeSettled_ && config_.password != *storedPassword) {
            config_.password = *storedPassword;
            passwordArrived = true;
        }
    }
    settled_ = true;
    if (moved || editedBeforeSettled_) {
        save();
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
    save();
    applyToCore();
}

void UpstreamProxyManager::save() {
    UpstreamProxyConfig stored = config_;
    if (storeAvailable_) {
        stored.password.clear();
        if (config_.password != passwordInStore_) {
            passwordInStore_ = config_.password;
            std::shared_ptr<SecretStore> store = store_;
            const QString password = config_.password;
            QPointer<UpstreamProxyManager> self(this);
            storeQueue_->async([self, store, password] {
                if (store->write(QLatin1String(secretItem), password)) {
                    return;
                }
                // The keyring refused (locked, gone): the file keeps the password again, so it is not lost.
                QMetaObject::invokeMethod(
                    qApp,
                    [self] {
                        if (self && self->storeAvailable_) {
                            self->storeAvailable_ = false;
                            self->save();
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    QSaveFile file(storagePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.setPermissions(ownerOnly);
    file.write(stored.toJson());
    file.commit();
}

void UpstreamProxyManager::applyToCore() {
    if (!config_.isUsable()) {
        ostrevo_set_upstream_proxy(nullptr);
        return;
    }
    const QByteArray json = config_.toJson();
    ostrevo_set_upstream_proxy(json.constData());
}

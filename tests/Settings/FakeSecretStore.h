#pragma once

#include "Settings/SecretStore.h"

#include <QMap>

#include <mutex>

// A keyring held in memory; the manager calls it from its worker thread.
class FakeSecretStore final : public SecretStore {
public:
    explicit FakeSecretStore(bool available = true) : available_(available) {}

    bool isAvailable() override { return available_; }
    std::optional<QString> read(const QString& item) override {
        std::lock_guard lock(mutex_);
        if (!items_.contains(item)) {
            return std::nullopt;
        }
        return items_.value(item);
    }
    bool write(const QString& item, const QString& secret) override {
        std::lock_guard lock(mutex_);
        if (refusesWrites_) {
            return false;
        }
        if (secret.isEmpty()) {
            items_.remove(item);
        } else {
            items_.insert(item, secret);
        }
        return available_;
    }
    std::optional<QString> item(const QString& name) { return read(name); }
    // A keyring that got locked: reads still answer, writes fail.
    void setRefusesWrites(bool refuses) {
        std::lock_guard lock(mutex_);
        refusesWrites_ = refuses;
    }

private:
    const bool available_;
    std::mutex mutex_;
    QMap<QString, QString> items_;
    bool refusesWrites_ = false;
};

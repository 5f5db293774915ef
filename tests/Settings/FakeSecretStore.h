#pragma once

#include "Settings/SecretStore.h"

#include <QMap>

#include <condition_variable>
#include <mutex>

// A keyring held in memory; the manager calls it from its worker thread.
class FakeSecretStore final : public SecretStore {
public:
    explicit FakeSecretStore(bool available = true) : available_(available) {}

    bool isAvailable() override {
        waitWhileHeld();
        return available_;
    }
    std::optional<QString> read(const QString& item) override {
        waitWhileHeld();
        std::lock_guard lock(mutex_);
        if (!items_.contains(item)) {
            return std::nullopt;
        }
        return items_.value(item);
    }
    bool write(const QString& item, const QString& secret) override {
        waitWhileHeld();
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
    std::optional<QString> item(const QString& name) {
        std::lock_guard lock(mutex_);
        return items_.contains(name) ? std::optional<QString>(items_.value(name)) : std::nullopt;
    }
    void setItem(const QString& name, const QString& secret) {
        std::lock_guard lock(mutex_);
        items_.insert(name, secret);
    }
    // A keyring that does not answer yet (a password prompt on screen, a slow bus) until released.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // A keyring that got locked: reads still answer, writes fail.
    void setRefusesWrites(bool refuses) {
        std::lock_guard lock(mutex_);
        refusesWrites_ = refuses;
    }

private:
    void waitWhileHeld() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
    }

    const bool available_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    QMap<QString, QString> items_;
    bool refusesWrites_ = false;
};

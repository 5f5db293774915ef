#pragma once

#include <QString>

#include <memory>
#include <optional>

// Where secrets live when the desktop offers a keyring. Calls block (the session bus may be slow), so they
// are made off the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // False when no keyring answers; callers then keep the secret where they kept it before.
    virtual bool isAvailable() = 0;
    // Nothing when there is no such item or the keyring did not answer.
    virtual std::optional<QString> read(const QString& item) = 0;
    // An empty secret removes the item.
    virtual bool write(const QString& item, const QString& secret) = 0;

    // The desktop keyring when built with it, else one that is never available.
    static std::shared_ptr<SecretStore> forThisDesktop();
    // Whether this build can talk to a desktop keyring at all.
    static bool isBuiltWithKeyring();
};

#include "Settings/SecretStore.h"

#include <mutex>

#ifdef OSTREVO_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

class UnavailableSecretStore final : public SecretStore {
public:
    bool isAvailable() override { return false; }
    std::optional<QString> read(const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&) override { return false; }
};

#ifdef OSTREVO_HAVE_LIBSECRET
// The Secret Service on the session bus (GNOME Keyring, KWallet's bridge), items keyed by application and
// item.
class DesktopSecretStore final : public SecretStore {
public:
    bool isAvailable() override {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (error) {
            g_error_free(error);
        }
        if (!service) {
            return false;
        }
        g_object_unref(service);
        return true;
    }

    std::optional<QString> read(const QString& item) override {
        GError* error = nullptr;
        const QByteArray name = item.toUtf8();
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", "com.ostrevo",
                                                    "item", name.constData(), nullptr);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        if (!secret) {
            return std::nullopt;
        }
        QString value = QString::fromUtf8(secret);
        secret_password_free(secret);
        return value;
    }

    bool write(const QString& item, const QString& secret) override {
        GError* error = nullptr;
        const QByteArray name = item.toUtf8();
        gboolean ok = FALSE;
        if (secret.isEmpty()) {
            secret_password_clear_sync(schema(), nullptr, &error, "application", "com.ostrevo", "item",
                                       name.constData(), nullptr);
            ok = error == nullptr;
        } else {
            const QByteArray value = secret.toUtf8();
            const QByteArray label = "Quenloft " + name;
            ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                            value.constData(), nullptr, &error, "application", "com.ostrevo",
                                            "item", name.constData(), nullptr);
        }
        if (error) {
            g_error_free(error);
            return false;
        }
        return ok;
    }

private:
    static const SecretSchema* schema() {
        static const SecretSchema s = {"com.ostrevo.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
        return &s;
    }
};
#endif

} // namespace

std::shared_ptr<SecretStore> SecretStore::forThisDesktop() {
#ifdef OSTREVO_HAVE_LIBSECRET
    return std::make_shared<DesktopSecretStore>();
#else
    return std::make_shared<UnavailableSecretStore>();
#endif
}

bool SecretStore::isBuiltWithKeyring() {
#ifdef OSTREVO_HAVE_LIBSECRET
    return true;
#else
    return false;
#endif
}

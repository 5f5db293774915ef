#pragma once

#include "Certificates/ClientTrustBundle.h"
#include "Platform/RuleStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CaTrustStore;

// One certificate the user imported.
struct ImportedCustomCertificate {
    QUuid id;
    QString displayName;
    QString storedFileName;
    QString fingerprintSHA256; // lower-case hex of the DER's SHA-256
    QDateTime importedAt;
    bool isTrustedInKeychain = false;

    bool operator==(const ImportedCustomCertificate& other) const = default;
};

// Keeps the user's own certificates: copies in a private folder, a manifest, trust in the login keychain.
// Main thread; the keychain tool runs on a worker and reports back on the main thread. The trusted ones are
// also trusted by the core for origins: handed to it once made and whenever they change.
class CustomCertificateStore : public QObject {
    Q_OBJECT

public:
    struct ImportCounts {
        int imported = 0;
        int failed = 0;
        int duplicates = 0;
        QList<QUuid> importedIds;
    };
    struct TrustCounts {
        int trusted = 0;
        int failed = 0;
    };
    // What the trust confirmation shows of a certificate.
    struct Summary {
        QString subject;
        QString issuer;
        QString fingerprint;
    };

    static constexpr int securityTimeLimitMs = 120000; // long enough for a password prompt
    static constexpr const char* securityTool = "/usr/bin/security";

    // A store on its own folder; the folder is created when missing. Trusting goes through trust, which the
    // jobs on workers share. clientBundle, when given, is kept to the trusted certificates as the core is.
    CustomCertificateStore(const QString& folder, std::shared_ptr<CaTrustStore> trust,
                           std::optional<ClientTrustBundle> clientBundle = std::nullopt,
                           QObject* parent = nullptr);
    ~CustomCertificateStore() override;

    const QList<ImportedCustomCertificate>& certificates() const { return certificates_; }
    CaTrustStore& trustStore() const { return *trust_; }
    static QString loginKeychainPath();

    ImportCounts importCertificates(const QStringList& paths);
    std::optional<Summary> summary(const QUuid& id) const;
    // Trusts exactly these records' certificates (the first one of each file); done gets the counts.
    void trustInKeychain(const QList<QUuid>& ids, std::function<void(TrustCounts)> done);
    // Takes a trusted record's trust back first; done gets an error text when that failed (the record stays).
    void removeCertificate(const QUuid& id, std::function<void(std::optional<QString>)> done);
    // Hands the core the trusted certificates in the background, unless it already has these.
    void syncUpstreamTrust();

signals:
    void certificatesChanged();
    void busyChanged(bool busy);

private:
    void loadManifest();
    // False (told to the user) when the list was not written.
    bool saveManifest();
    std::optional<QByteArray> certificateDer(const ImportedCustomCertificate& record) const;
    void setBusy(bool busy);

    QString folder_;
    std::shared_ptr<CaTrustStore> trust_;
    std::optional<ClientTrustBundle> clientBundle_;
    Platform::RuleStore<QList<ImportedCustomCertificate>> manifest_;
    QList<ImportedCustomCertificate> certificates_;
    int busy_ = 0;
    std::optional<QStringList> trustGiven_; // the fingerprints last handed to the core
};

#include "Certificates/ClientTrustBundle.h"

#include "Platform/RuleFile.h"

#include <QFile>

#include <openssl/x509.h>

namespace {

QByteArray pemOf(const QByteArray& der) {
    QByteArray pem = QByteArrayLiteral("-----BEGIN CERTIFICATE-----\n");
    const QByteArray base64 = der.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 64) {
        pem += base64.mid(i, 64) + '\n';
    }
    return pem + QByteArrayLiteral("-----END CERTIFICATE-----\n");
}

} // namespace

ClientTrustBundle::ClientTrustBundle(QString path, QStringList systemStores)
    : path_(std::move(path)), systemStores_(std::move(systemStores)) {}

QStringList ClientTrustBundle::defaultSystemStores() {
    // OpenSSL's own default first (Debian: a link to the ca-certificates bundle), then where distributions
    // keep theirs.
    return {QFile::decodeName(X509_get_default_cert_file()),
            QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
            QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt"), QStringLiteral("/etc/ssl/ca-bundle.pem"),
            QStringLiteral("/etc/ssl/cert.pem")};
}

bool ClientTrustBundle::update(const QList<QByteArray>& ders) const {
    if (ders.isEmpty()) {
        return !QFile::exists(path_) || QFile::remove(path_);
    }
    QByteArray bundle;
    for (const QString& store : systemStores_) {
        QFile file(store);
        if (file.open(QIODevice::ReadOnly)) {
            bundle = file.readAll();
            break;
        }
    }
    if (bundle.isEmpty()) {
        // The user's certificates alone would make curl distrust every public server: it keeps its own store.
        qWarning("[Certificates] No system certificate store was found; %s is not written", qPrintable(path_));
        QFile::remove(path_);
        return false;
    }
    if (!bundle.endsWith('\n')) {
        bundle += '\n';
    }
    for (const QByteArray& der : ders) {
        bundle += pemOf(der);
    }
    QString error;
    if (!Platform::RuleFile::writeOwnerOnly(path_, bundle, &error)) {
        qWarning("[Certificates] %s was not saved: %s", qPrintable(path_), qPrintable(error));
        return false;
    }
    return true;
}

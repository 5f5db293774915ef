#pragma once

#include "Certificates/CertificateDownloadServer.h"

#include <QUuid>

// Serves the CA wrapped in an iOS configuration profile.
class IOSCertificateSetupService final : public CertificateDownloadServer {
    Q_OBJECT

public:
    explicit IOSCertificateSetupService(CaTrustEvents& events, QObject* parent = nullptr)
        : CertificateDownloadServer(events, parent) {}

    // The profile's UTF-8 bytes with two fresh UUIDs.
    static QByteArray buildConfigurationProfile(const QByteArray& der);
    // The same with the payload's and the profile's UUIDs given.
    static QByteArray buildConfigurationProfile(const QByteArray& der, const QUuid& payloadUuid,
                                                const QUuid& profileUuid);

protected:
    QByteArray bodyFor(const QByteArray& der) const override { return buildConfigurationProfile(der); }
    QString pathExtension() const override { return QStringLiteral(".mobileconfig"); }
    QByteArray contentType() const override { return "application/x-apple-aspen-config"; }
    QByteArray attachmentName() const override { return "Quenloft-Install.mobileconfig"; }
    QString readyMessage() const override { return QStringLiteral("QR ready. Scan with your iPhone."); }
    void announceDownload() const override;
};

#pragma once

#include "Certificates/CertificateDownloadServer.h"

// Serves the bare CA certificate in DER form.
class AndroidCertificateSetupService final : public CertificateDownloadServer {
    Q_OBJECT

public:
    explicit AndroidCertificateSetupService(CaTrustEvents& events, QObject* parent = nullptr)
        : CertificateDownloadServer(events, parent) {}

protected:
    QByteArray bodyFor(const QByteArray& der) const override { return der; }
    QString pathExtension() const override { return QStringLiteral(".crt"); }
    QByteArray contentType() const override { return "application/x-x509-ca-cert"; }
    QByteArray attachmentName() const override { return "quenloft-ca.crt"; }
    QString readyMessage() const override {
        return QStringLiteral("Link ready. Scan with your Android phone (same Wi\u2011Fi).");
    }
    void announceDownload() const override;
};

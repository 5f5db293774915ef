#include "CoreClient/UpstreamTrust.h"

#include "ostrevo_core.h"

QByteArray pemBundle(const QList<QByteArray>& derCertificates) {
    QByteArray pem;
    for (const QByteArray& der : derCertificates) {
        const QByteArray base64 = der.toBase64();
        pem += "-----BEGIN CERTIFICATE-----\n";
        for (qsizetype at = 0; at < base64.size(); at += 64) {
            pem += base64.mid(at, 64) + '\n';
        }
        pem += "-----END CERTIFICATE-----\n";
    }
    return pem;
}

bool setCoreUpstreamTrust(const QList<QByteArray>& derCertificates) {
    const QByteArray pem = pemBundle(derCertificates);
    return ostrevo_set_upstream_trust(pem.constData()) == OSTREVO_OK;
}

#include "BodyPreview/PemCertificates.h"

#include <gtest/gtest.h>

namespace {

QByteArray der(int seed, int size) {
    QByteArray out;
    for (int i = 0; i < size; ++i) {
        out.append(static_cast<char>((i * 31 + seed) & 0xff));
    }
    return out;
}

QString pem(const QByteArray& bytes, const QString& newline = "\n") {
    const QByteArray b64 = bytes.toBase64();
    QString text = "-----BEGIN CERTIFICATE-----" + newline;
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        text += QString::fromLatin1(b64.mid(i, 64)) + newline;
    }
    return text + "-----END CERTIFICATE-----" + newline;
}

TEST(PemCertificates, FirstBlock) {
    const QByteArray a = der(1, 300);
    EXPECT_EQ(extractFirstPemCertificate(pem(a)), a);
    EXPECT_EQ(extractFirstPemCertificate(pem(a, "\r\n")), a);
    EXPECT_EQ(extractFirstPemCertificate("  \n" + pem(a) + pem(der(2, 10))), a);
    EXPECT_EQ(extractFirstPemCertificate("-----END CERTIFICATE-----\n" + pem(a)),
              a); // stray end marker first
    EXPECT_FALSE(extractFirstPemCertificate("-----BEGIN CERTIFICATE-----\nQUJD\n").has_value());
    EXPECT_FALSE(
        extractFirstPemCertificate("-----BEGIN CERTIFICATE----- \n -----END CERTIFICATE-----").has_value());
    EXPECT_FALSE(extractFirstPemCertificate("-----BEGIN CERTIFICATE-----\nQUJ\n-----END CERTIFICATE-----")
                     .has_value());
    EXPECT_FALSE(extractFirstPemCertificate("no certificate").has_value());
}

TEST(PemCertificates, Bundle) {
    const QByteArray a = der(1, 300);
    const QByteArray c = der(3, 64);
    const QString broken = "-----BEGIN CERTIFICATE-----\nQUJ=D\n-----END CERTIFICATE-----\n";
    const QString bundle =
        "subject=CN=first\n" + pem(a) + "issuer: somebody\n" + broken + "\n" + pem(c, "\r\n");
    EXPECT_EQ(splitPemCertificates(bundle), (QList<QByteArray>{a, c}));
    EXPECT_TRUE(splitPemCertificates("-----BEGIN CERTIFICATE-----\nQUJD\n").isEmpty());
    EXPECT_TRUE(splitPemCertificates("").isEmpty());
}

} // namespace

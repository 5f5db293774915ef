#pragma once

#include <QByteArray>
#include <QString>

// Certificates made on the spot for tests: P-256 keys, SHA-256 signatures, random serials, so no two calls
// give the same certificate.

// A self-signed CA certificate as PEM text, without extensions, valid for a year from now.
QString makeTestCaPem(const QString& commonName);

// A CA and a leaf it signed for a TLS origin on loopback ("localhost" and 127.0.0.1, server use), both valid
// from an hour ago for 30 days; PEM texts.
struct LocalhostChain {
    QByteArray caPem;
    QByteArray leafPem;
    QByteArray leafKeyPem;
};
LocalhostChain makeLocalhostChain(const char* caCommonName);

// The DER bytes of a PEM certificate text's first block.
QByteArray derOfPem(const QString& pem);

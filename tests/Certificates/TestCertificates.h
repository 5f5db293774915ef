#pragma once

#include <QByteArray>
#include <QString>

// A fresh self-signed CA certificate as PEM text; two calls with the same name give different certificates.
QString makeTestCaPem(const QString& commonName);
// The DER bytes of a PEM certificate text's first block.
QByteArray derOfPem(const QString& pem);

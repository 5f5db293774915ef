#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// DER bytes of the first "-----BEGIN CERTIFICATE-----" block of a PEM text; nothing without a complete block
// or when its Base64 does not decode.
std::optional<QByteArray> extractFirstPemCertificate(const QString& pem);

// DER bytes of every certificate block, in order; blocks whose content does not decode are skipped.
QList<QByteArray> splitPemCertificates(const QString& pem);

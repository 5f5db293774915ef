#include "BodyPreview/PemCertificates.h"

#include "codec/BodyDecoding.h"

namespace {

const QString kBegin = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kEnd = QStringLiteral("-----END CERTIFICATE-----");

} // namespace

std::optional<QByteArray> extractFirstPemCertificate(const QString& pem) {
    const QString text = pem.trimmed();
    const qsizetype begin = text.indexOf(kBegin);
    if (begin < 0) {
        return std::nullopt;
    }
    const qsizetype contentStart = begin + kBegin.size();
    const qsizetype end = text.indexOf(kEnd, contentStart);
    if (end < 0) {
        return std::nullopt;
    }
    QString content = text.mid(contentStart, end - contentStart);
    content.removeIf([](QChar c) { return c.isSpace(); });
    if (content.isEmpty()) {
        return std::nullopt;
    }
    // Characters outside the alphabet are skipped; a dangling character or misplaced padding fails.
    const QByteArray ascii = content.toUtf8();
    auto der = ostrevo::codec::decodeBase64({ascii.constData(), static_cast<std::size_t>(ascii.size())});
    if (!der || der->empty()) {
        return std::nullopt;
    }
    return QByteArray(der->data(), static_cast<qsizetype>(der->size()));
}

QList<QByteArray> splitPemCertificates(const QString& pem) {
    QList<QByteArray> certificates;
    qsizetype from = 0;
    for (;;) {
        const qsizetype begin = pem.indexOf(kBegin, from);
        if (begin < 0) {
            break;
        }
        const qsizetype end = pem.indexOf(kEnd, begin + kBegin.size());
        if (end < 0) {
            break;
        }
        const qsizetype blockEnd = end + kEnd.size();
        if (auto der = extractFirstPemCertificate(pem.mid(begin, blockEnd - begin))) {
            certificates.append(*der);
        }
        from = blockEnd;
    }
    return certificates;
}

#include "ApiClient/ImportExport/CapturedRequestImport.h"

#include <QStringDecoder>

namespace CapturedRequestImport {

QSet<QString> transportHeaderNames() {
    return {"host", "content-length", "connection", "transfer-encoding", "proxy-connection"};
}

QSet<QString> repeatTransportHeaderNames() {
    return {"host", "content-length", "connection", "transfer-encoding"};
}

HeaderMap removingHeaderNames(const HeaderMap& headers, const QSet<QString>& lowerNames) {
    HeaderMap out;
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!lowerNames.contains(it.key().toLower()))
            out.insert(it.key(), it.value());
    }
    return out;
}

QString capturedRequestURLText(const HttpRequest& request, const QString& scheme, const QString& host) {
    if (!request.url.isEmpty())
        return request.url;
    return scheme + QStringLiteral("://") + host + request.path;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace CapturedRequestImport

#include "ApiClient/Execution/RequestComposerState.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

bool sendsBody(const QString& method) {
    return method == QLatin1String("POST") || method == QLatin1String("PUT") ||
           method == QLatin1String("PATCH");
}

} // namespace

HttpRequest RequestComposerState::request() const {
    QString urlText = url;
    QList<QueryParamRow> kept;
    for (const QueryParamRow& row : queryParams) {
        if (row.isEnabled && !row.key.isEmpty()) {
            kept.append(row);
        }
    }
    if (!kept.isEmpty()) {
        QUrl withQuery(urlText, QUrl::StrictMode);
        if (withQuery.isValid()) {
            QUrlQuery query;
            for (const QueryParamRow& row : kept) {
                query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(row.key)),
                                   QString::fromUtf8(QUrl::toPercentEncoding(row.value)));
            }
            withQuery.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
            if (withQuery.isValid()) {
                urlText = withQuery.toString(QUrl::FullyEncoded);
            }
        }
    }

    HeaderMap sent;
    for (const HeaderRow& row : headers) {
        if (row.isEnabled && !row.key.isEmpty()) {
            sent.insert(row.key, row.value);
        }
    }
    // The method comparison ignores letter case, so a "post" typed by a creator still sends its body.
    const QString method = selectedMethod.toUpper();
    const bool withBody = !bodyText.isEmpty() && sendsBody(method);
    if (withBody) {
        switch (bodyType) {
        case RequestBodyType::json:
            sent.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
            break;
        case RequestBodyType::formData:
            sent.insert(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data"));
            break;
        case RequestBodyType::urlEncoded:
            sent.insert(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
            break;
        case RequestBodyType::raw:
            if (!sent.contains(QStringLiteral("Content-Type"))) {
                sent.insert(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
            }
            break;
        }
    }

    HttpRequest request;
    request.method = selectedMethod;
    request.url = urlText;
    const QUrl parsed(urlText, QUrl::StrictMode);
    request.path = parsed.isValid() ? parsed.path(QUrl::FullyDecoded) : QStringLiteral("/");
    request.version = QStringLiteral("HTTP/1.1");
    request.headers = sent;
    request.body = withBody ? bodyText.toUtf8() : QByteArray();
    request.timestamp = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    return request;
}

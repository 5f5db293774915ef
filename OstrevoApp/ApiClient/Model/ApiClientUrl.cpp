#include "ApiClient/Model/ApiClientUrl.h"

namespace ApiClientUrl {

namespace {
bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool allowedCharacters(const QString& text) {
    static const QString allowed = QStringLiteral("-._~:/?#[]@!$&'()*+,;=");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%') {
            if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))
                return false;
            i += 2;
            continue;
        }
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum && !allowed.contains(c))
            return false;
    }
    return true;
}
} // namespace

std::optional<QUrl> parse(const QString& text) {
    if (!allowedCharacters(text))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> parseAbsolute(const QString& text) {
    auto url = parse(text);
    if (!url || url->scheme().isEmpty() || url->host().isEmpty())
        return std::nullopt;
    return url;
}

QString decodedPath(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace ApiClientUrl

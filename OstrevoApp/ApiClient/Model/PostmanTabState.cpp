#include "ApiClient/Model/PostmanTabState.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/ImportExport/CollectionScope.h"
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/Model/ApiClientUrl.h"
#include "Platform/MainThread.h"

#include <algorithm>

PostmanTabState::PostmanTabState(const QUuid& id) : id_(id) {}

PostmanTabRef PostmanTabState::create(const QUuid& id) {
    return PostmanTabRef(new PostmanTabState(id), [](PostmanTabState* tab) {
        // A send finishing on a pool thread may drop the last reference; QObjects die on their own thread.
        if (Platform::isMainThread())
            delete tab;
        else
            Platform::postMain([tab] { delete tab; });
    });
}

bool PostmanTabState::moveUrlQueryIntoRows() {
    const qsizetype mark = url_.indexOf(u'?');
    if (mark < 0)
        return false;
    const qsizetype hash = url_.indexOf(u'#', mark);
    const QString query = url_.mid(mark + 1, hash < 0 ? -1 : hash - mark - 1);
    const QString rest = url_.left(mark) + (hash < 0 ? QString() : url_.mid(hash));
    QList<KVRow> rows = query_;
    // New rows go above the empty row kept at the end for typing.
    qsizetype insertAt = rows.size();
    if (!rows.isEmpty() && rows.last().key.isEmpty() && rows.last().value.isEmpty())
        insertAt = rows.size() - 1;
    for (const CurlImportParser::QueryItem& item : CurlImportParser::queryItems(query)) {
        if (item.name.isEmpty() && !item.value)
            continue; // "?", "&&"
        const QString value = item.value.value_or(QString());
        const auto same = std::find_if(rows.begin(), rows.end(), [&](const KVRow& row) {
            return row.key == item.name && row.value == value;
        });
        if (same != rows.end()) {
            same->isEnabled = true;
            continue;
        }
        rows.insert(insertAt++, KVRow::make(item.name, value));
    }
    if (rows.isEmpty() || !rows.last().key.isEmpty() || !rows.last().value.isEmpty())
        rows.append(KVRow());
    setUrl(rest);
    if (rows != query_)
        setQuery(rows);
    return true;
}

namespace {

// A row as the URL field shows it: only what would be read back differently is escaped.
QString queryPart(const QString& text, bool isKey) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'%' || u == u'&' || u == u'#' || u == u'+' || u <= 0x20 || u == 0x7f ||
            (isKey && u == u'=')) {
            out += QString::fromLatin1(QByteArray(1, char(u)).toPercentEncoding());
        } else {
            out += c;
        }
    }
    return out;
}

// The rows the sender puts in the query.
bool isSentQueryRow(const KVRow& row) {
    return row.isEnabled && !row.key.trimmed().isEmpty();
}

} // namespace

QString PostmanTabState::urlWithQuery() const {
    QStringList pairs;
    for (const KVRow& row : query_) {
        if (isSentQueryRow(row))
            pairs << queryPart(row.key, true) + u'=' + queryPart(row.value, false);
    }
    if (pairs.isEmpty())
        return url_;
    const qsizetype hash = url_.indexOf(u'#');
    QString base = hash < 0 ? url_ : url_.left(hash);
    const QString fragment = hash < 0 ? QString() : url_.mid(hash);
    if (!base.contains(u'?'))
        base += u'?';
    else if (!base.endsWith(u'?') && !base.endsWith(u'&'))
        base += u'&';
    return base + pairs.join(u'&') + fragment;
}

void PostmanTabState::setUrlWithQuery(const QString& text) {
    const qsizetype hash = text.indexOf(u'#');
    const qsizetype mark = text.indexOf(u'?');
    const bool hasQuery = mark >= 0 && (hash < 0 || mark < hash);
    QList<CurlImportParser::QueryItem> items;
    QString rest = text;
    if (hasQuery) {
        const QString query = text.mid(mark + 1, hash < 0 ? -1 : hash - mark - 1);
        rest = text.left(mark) + (hash < 0 ? QString() : text.mid(hash));
        for (const CurlImportParser::QueryItem& item : CurlImportParser::queryItems(query)) {
            if (!item.name.trimmed().isEmpty())
                items.append(item);
        }
    }
    QList<KVRow> rows;
    qsizetype next = 0;
    for (KVRow row : query_) {
        if (!isSentQueryRow(row)) {
            rows.append(row);
            continue;
        }
        if (next == items.size())
            continue; // removed from the text
        row.key = items[next].name;
        row.value = items[next].value.value_or(QString());
        ++next;
        rows.append(row);
    }
    // New rows go above the empty row kept at the end for typing.
    qsizetype insertAt = rows.size();
    if (!rows.isEmpty() && rows.last().key.isEmpty() && rows.last().value.isEmpty())
        insertAt = rows.size() - 1;
    for (; next < items.size(); ++next)
        rows.insert(insertAt++, KVRow::make(items[next].name, items[next].value.value_or(QString())));
    if (rows.isEmpty() || !rows.last().key.isEmpty() || !rows.last().value.isEmpty())
        rows.append(KVRow());
    if (rest != url_)
        setUrl(rest);
    if (rows != query_)
        setQuery(rows);
}

QString PostmanTabState::displayTitle() const {
    if (const auto parsed = ApiClientUrl::parse(url_)) {
        const QString path = ApiClientUrl::decodedPath(*parsed);
        if (!path.isEmpty() && path != QStringLiteral("/"))
            return path;
    }
    if (!url_.isEmpty())
        return url_;
    return QStringLiteral("Untitled Request");
}

void PostmanTabState::applyDraft(const PostmanRequestDraft& draft) {
    setTitle(draft.name);
    setMethod(draft.method);
    setUrl(draft.url);
    setQuery(draft.query);
    setHeaders(draft.headers);
    setBody(draft.body);
    setBodyType(draft.bodyType);
    setAuthType(draft.authType);
    setAuthConfig(draft.authConfig);
    setPreRequestScript(draft.preRequestScript);
    setTestScript(draft.testScript);
    setCollectionScopeKey(CollectionScope::normalizedCollectionScopeKey(draft.folderHost));
    setSavedRequestID(draft.id);
}

QString PostmanTabState::setting(const std::map<QString, QString>& resolved, const QString& key) const {
    if (const auto it = resolved.find(key); it != resolved.end())
        return it->second;
    if (const auto it = authConfig_.find(key); it != authConfig_.end())
        return it->second;
    return {};
}

std::optional<QPair<QString, QString>>
PostmanTabState::authHeader(const std::map<QString, QString>& resolved) const {
    switch (authType_) {
    case AuthType::none:
    case AuthType::apiKeyQuery:
        return std::nullopt;
    case AuthType::bearerToken: {
        const QString token = setting(resolved, QStringLiteral("token"));
        if (token.isEmpty())
            return std::nullopt;
        return QPair<QString, QString>(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    }
    case AuthType::basicAuth: {
        const QString user = setting(resolved, QStringLiteral("username"));
        if (user.isEmpty())
            return std::nullopt;
        const QString password = setting(resolved, QStringLiteral("password"));
        const QByteArray encoded = (user + u':' + password).toUtf8().toBase64();
        return QPair<QString, QString>(QStringLiteral("Authorization"),
                                       QStringLiteral("Basic ") + QString::fromLatin1(encoded));
    }
    case AuthType::apiKeyHeader: {
        const QString name = setting(resolved, QStringLiteral("headerName"));
        if (name.isEmpty())
            return std::nullopt;
        return QPair<QString, QString>(name, setting(resolved, QStringLiteral("headerValue")));
    }
    case AuthType::oauth2: {
        const QString token = setting(resolved, QStringLiteral("accessToken"));
        if (token.isEmpty())
            return std::nullopt;
        const QString prefixKey = QStringLiteral("tokenPrefix");
        const bool hasPrefix = resolved.count(prefixKey) || authConfig_.count(prefixKey);
        const QString prefix = hasPrefix ? setting(resolved, prefixKey) : QStringLiteral("Bearer");
        return QPair<QString, QString>(QStringLiteral("Authorization"), prefix + u' ' + token);
    }
    }
    return std::nullopt;
}

std::optional<KVRow> PostmanTabState::authQueryRow(const std::map<QString, QString>& resolved) const {
    if (authType_ != AuthType::apiKeyQuery)
        return std::nullopt;
    const QString name = setting(resolved, QStringLiteral("paramName"));
    if (name.isEmpty())
        return std::nullopt;
    return KVRow::make(name, setting(resolved, QStringLiteral("paramValue")));
}

QStringList PostmanTabState::applyCurlCommand(const QString& text) {
    const CurlImportParser::ParsedCurl parsed = CurlImportParser::parse(text);
    setTitle(QStringLiteral("Untitled"));
    setMethod(parsed.method);
    setUrl(parsed.url);
    setQuery(parsed.query);
    setHeaders(parsed.headers);
    setBody(parsed.body);
    setBodyType(parsed.bodyType);
    if (parsed.basicAuth) {
        // Settings of the other kinds stay for when the user switches back.
        AuthConfigMap config = authConfig();
        config[QStringLiteral("username")] = parsed.basicAuth->first;
        config[QStringLiteral("password")] = parsed.basicAuth->second;
        setAuthType(AuthType::basicAuth);
        setAuthConfig(config);
    }
    setResponse(std::nullopt);
    setErrorMessage(std::nullopt);
    setExecutionTime(std::nullopt);
    setSavedRequestID(std::nullopt);
    setBodyOmittedAsBinary(false);
    return parsed.notTaken;
}

namespace {
RequestBodyType capturedBodyType(const HttpRequest& request, const QString& body) {
    const QString contentType = request.headers.value(QStringLiteral("content-type")).toLower();
    if (const std::optional<RequestBodyType> named = bodyTypeFromContentType(contentType))
        return *named;
    return bodyTypeFromText(body);
}
} // namespace

void PostmanTabState::applyCapturedRequest(const HttpRequest& request, const QString& host,
                                           const QString& scheme) {
    using namespace CapturedRequestImport;
    const QString urlText = capturedRequestURLText(request, scheme, host);
    QString tabUrl = urlText;
    QList<CurlImportParser::QueryItem> items;
    if (const auto parsed = ApiClientUrl::parse(urlText); parsed && !parsed->scheme().isEmpty()) {
        if (parsed->hasQuery())
            items = CurlImportParser::queryItems(parsed->query(QUrl::FullyEncoded));
        QUrl stripped = *parsed;
        stripped.setQuery(nullptr);
        stripped.setFragment(nullptr);
        const QString text = stripped.toString(QUrl::FullyEncoded);
        tabUrl = text.isEmpty() ? urlText : text;
    }
    QList<KVPair> pairs = sortedHeaderPairs(removingHeaderNames(request.headers, transportHeaderNames()));
    const std::optional<QString> utf8 =
        request.body.isEmpty() ? std::optional<QString>(QString()) : strictUtf8(request.body);
    const QString body = utf8.value_or(QString());

    setMethod(request.method.toUpper());
    setUrl(tabUrl);
    setQuery(CurlImportParser::queryRows(items));
    setHeaders(makeEnabledRows(pairs));
    setBody(body);
    setBodyOmittedAsBinary(!utf8.has_value());
    setBodyType(capturedBodyType(request, body));
    setTitle(QStringLiteral("Untitled"));
    setResponse(std::nullopt);
    setErrorMessage(std::nullopt);
    setExecutionTime(std::nullopt);
    setSelectedRespTab(0);
    setSavedRequestID(std::nullopt);
}

PostmanTabRef PostmanTabState::fromCapturedRequest(const HttpRequest& request, const QString& urlText) {
    using namespace CapturedRequestImport;
    PostmanTabRef tab = create();
    tab->setMethod(request.method);
    tab->setUrl(urlText);
    const HeaderMap kept = removingHeaderNames(request.headers, repeatTransportHeaderNames());
    QList<KVPair> pairs;
    for (auto it = kept.begin(); it != kept.end();
         ++it) // QMap iterates names in ascending, case-sensitive order
        pairs.append({it.key(), it.value()});
    tab->setHeaders(makeEnabledRows(pairs));
    // The raw bytes, not a re-formatted view of them: a resend must carry what was captured.
    const std::optional<QString> utf8 = strictUtf8(request.body);
    if (!utf8) {
        tab->setBodyOmittedAsBinary(true);
        return tab;
    }
    if (utf8->isEmpty())
        return tab;
    tab->setBody(*utf8);
    const QString contentType = request.headers.value(QStringLiteral("content-type"));
    if (contentType.contains(QStringLiteral("application/json")))
        tab->setBodyType(RequestBodyType::json);
    else if (contentType.contains(QStringLiteral("application/x-www-form-urlencoded")))
        tab->setBodyType(RequestBodyType::urlEncoded);
    else
        tab->setBodyType(RequestBodyType::raw);
    return tab;
}

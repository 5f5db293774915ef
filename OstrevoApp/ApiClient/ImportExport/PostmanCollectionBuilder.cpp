#include "ApiClient/ImportExport/PostmanCollectionBuilder.h"

#include "ApiClient/Model/EnvironmentManager.h"

#include <QCollator>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cctype>

namespace PostmanCollectionBuilder {

namespace {

const QSet<QString>& tokenHeaderNames() {
    static const QSet<QString> names = {"x-user-token",  "x-auth-token", "x-access-token",
                                        "authorization", "token",        "auth-token"};
    return names;
}

const QString sessionTokenPlaceholder = QStringLiteral("{{session_token}}");

// User-perceived characters.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool looksLikeToken(const QString& text, qsizetype minimumLength) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QStringLiteral("{{")))
        return false;
    const QStringList pieces = t.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() == 3 &&
        std::all_of(pieces.begin(), pieces.end(), [](const QString& p) { return characterCount(p) >= 4; }))
        return true;
    return characterCount(t) >= minimumLength;
}

QCollator folderCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// A text with a malformed escape, or whose bytes are not UTF-8, stays as written; "+" stays "+".
QString percentDecodedOrAsWritten(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%')
            continue;
        if (i + 2 >= bytes.size() || !isxdigit(static_cast<unsigned char>(bytes[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(bytes[i + 2])))
            return text;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString out = decoder.decode(QByteArray::fromPercentEncoding(bytes));
    return decoder.hasError() ? text : out;
}

QList<C::QueryParam> rowParameters(const QList<KVRow>& rows) {
    QList<C::QueryParam> out;
    for (const KVRow& row : rows) {
        if (row.isEnabled && !row.key.trimmed().isEmpty())
            out.append({row.key, row.value, false});
    }
    return out;
}

// Query pairs as written (still encoded), so a runner rebuilding the URL sends the same bytes.
QList<C::QueryParam> queryPairsAsWritten(const QString& query) {
    QList<C::QueryParam> out;
    for (const QString& piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        out.append({eq < 0 ? piece : piece.left(eq), eq < 0 ? QString() : piece.mid(eq + 1), false});
    }
    return out;
}

// Path segments without empty pieces; a trailing slash stays as a final empty segment.
std::optional<QStringList> pathSegments(const QString& pathText) {
    QStringList segments = pathText.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    if (pathText.endsWith(QLatin1Char('/')))
        segments.append(QString());
    return segments;
}

struct RawParts {
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// Splits what follows the host (or the template) at the first "?" and "#", leaving the pieces encoded.
RawParts splitRest(const QString& rest) {
    RawParts parts;
    QString remaining = rest;
    const qsizetype hash = remaining.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        parts.fragment = remaining.mid(hash + 1);
        remaining.truncate(hash);
    }
    const qsizetype question = remaining.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = remaining.mid(question + 1);
        remaining.truncate(question);
    }
    parts.path = remaining;
    return parts;
}

void applyRest(C::URLValue& out, const RawParts& parts, const QList<C::QueryParam>& rowParams) {
    out.path = pathSegments(parts.path);
    QList<C::QueryParam> query = rowParams;
    if (query.isEmpty() && parts.query)
        query = queryPairsAsWritten(*parts.query);
    if (!query.isEmpty())
        out.query = query;
    if (parts.fragment && !parts.fragment->isEmpty())
        out.hash = *parts.fragment;
}

} // namespace

C buildPostmanCollection(const QString& name, const QList<PostmanRequestDraft>& drafts,
                         const std::optional<QString>& scopeKey, const EnvironmentManager& store) {
    C doc;
    const auto groups = groupDraftsByFolder(drafts);
    for (const QString& folder : orderedFolderNames(groups.keys()))
        doc.item.append(buildPostmanFolderItem(folder, groups.value(folder)));
    doc.variable = postmanCollectionVariables(scopeKey, store);
    doc.info = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), name, C::schemaURL};
    return doc;
}

QMap<QString, QList<PostmanRequestDraft>> groupDraftsByFolder(const QList<PostmanRequestDraft>& drafts) {
    QMap<QString, QList<PostmanRequestDraft>> groups;
    for (const PostmanRequestDraft& draft : drafts)
        groups[draft.folderHost.trimmed()].append(draft);
    return groups;
}

QStringList orderedFolderNames(const QList<QString>& names) {
    QStringList ordered = names;
    const QCollator collator = folderCollator();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return ordered;
}

C::Item buildPostmanFolderItem(const QString& folder, const QList<PostmanRequestDraft>& drafts) {
    QList<PostmanRequestDraft> sorted = drafts;
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const PostmanRequestDraft& a, const PostmanRequestDraft& b) { return a.updatedAt > b.updatedAt; });
    C::Item folderItem;
    folderItem.name = folder.isEmpty() ? QStringLiteral("Collection") : folder;
    QList<C::Item> items;
    for (const PostmanRequestDraft& draft : sorted)
        items.append(postmanRequestItem(draft));
    folderItem.item = items;
    return folderItem;
}

C::Item postmanRequestItem(const PostmanRequestDraft& draft) {
    C::Request request;
    request.method = draft.method.toUpper();
    request.header = postmanHeaders(draft);
    request.body = postmanBody(draft);
    request.url = postmanURL(draft.url, draft.query);
    request.auth = postmanAuth(draft);

    QList<C::Event> events;
    const std::pair<QString, const QString*> scripts[] = {
        {QStringLiteral("prerequest"), &draft.preRequestScript}, {QStringLiteral("test"), &draft.testScript}};
    for (const auto& [listen, script] : scripts) {
        if (!script->trimmed().isEmpty())
            events.append({listen, {QStringLiteral("text/javascript"), scriptExecLines(*script)}});
    }

    C::Item item;
    item.name = draft.name;
    item.request = request;
    if (!events.isEmpty())
        item.event = events;
    item.response = QStringList();
    return item;
}

QList<C::Header> postmanHeaders(const PostmanRequestDraft& draft) {
    QList<C::Header> out;
    for (const KVRow& row : draft.headers)
        out.append(postmanHeader(row));
    return out;
}

C::Header postmanHeader(const KVRow& row) {
    if (!row.isEnabled)
        return {row.key, row.value, true};
    const QString lower = row.key.toLower();
    if (!tokenHeaderNames().contains(lower) || row.value.contains(QStringLiteral("{{")))
        return {row.key, row.value, false};
    QString value = row.value;
    if (lower == QLatin1String("authorization"))
        value = normalizeAuthorizationValue(row.value);
    else if (lower == QLatin1String("x-user-token"))
        value = looksLikeUserToken(row.value.trimmed()) ? QStringLiteral("{{x_user_token}}") : row.value;
    else
        value = looksLikeSessionToken(row.value.trimmed()) ? sessionTokenPlaceholder : row.value;
    return {row.key, value, false};
}

bool looksLikeSessionToken(const QString& text) {
    return looksLikeToken(text, 48);
}

bool looksLikeUserToken(const QString& text) {
    return looksLikeToken(text, 24);
}

QString normalizeAuthorizationValue(const QString& value) {
    // Only a bearer credential is replaced: a long Basic or other credential is not a session token.
    const QString t = value.trimmed();
    if (!t.toLower().startsWith(QLatin1String("bearer ")))
        return value;
    return looksLikeSessionToken(t.mid(7).trimmed()) ? QStringLiteral("Bearer ") + sessionTokenPlaceholder
                                                     : value;
}

std::optional<C::Body> postmanBody(const PostmanRequestDraft& draft) {
    if (draft.body.isEmpty())
        return std::nullopt;
    if (draft.bodyType == RequestBodyType::urlEncoded)
        return C::Body{QStringLiteral("urlencoded"), std::nullopt, postmanURLEncodedPairs(draft.body)};
    return C::Body{QStringLiteral("raw"), draft.body, std::nullopt};
}

QList<C::QueryParam> postmanURLEncodedPairs(const QString& body) {
    QList<C::QueryParam> out;
    for (const QString& piece : body.split(QLatin1Char('&'), Qt::SkipEmptyParts))
        out.append(parseFormPair(piece));
    return out;
}

C::QueryParam parseFormPair(const QString& pair) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    const QString key = eq < 0 ? pair : pair.left(eq);
    const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
    return {percentDecodedOrAsWritten(key), percentDecodedOrAsWritten(value), false};
}

std::optional<C::Auth> postmanAuth(const PostmanRequestDraft& draft) {
    const auto entry = [&draft](const char* key, const QString& fallback = QString()) {
        const auto it = draft.authConfig.find(QString::fromLatin1(key));
        return it == draft.authConfig.end() ? fallback : it->second;
    };
    using P = C::Auth::AuthParam;
    C::Auth auth;
    switch (draft.authType) {
    case AuthType::none:
    case AuthType::oauth2:
        return std::nullopt;
    case AuthType::bearerToken: {
        const QString v = entry("token");
        const QString t = v.trimmed();
        QString token = v;
        if (!t.contains(QStringLiteral("{{")) && (t.isEmpty() || looksLikeSessionToken(t)))
            token = sessionTokenPlaceholder;
        auth.type = QStringLiteral("bearer");
        auth.bearer = QList<P>{{QStringLiteral("token"), token}};
        return auth;
    }
    case AuthType::basicAuth:
        auth.type = QStringLiteral("basic");
        auth.basic = QList<P>{{QStringLiteral("username"), entry("username")},
                              {QStringLiteral("password"), entry("password")}};
        return auth;
    case AuthType::apiKeyHeader:
        auth.type = QStringLiteral("apikey");
        auth.apikey = QList<P>{{QStringLiteral("key"), entry("headerName", QStringLiteral("X-API-Key"))},
                               {QStringLiteral("value"), entry("headerValue")},
                               {QStringLiteral("in"), QStringLiteral("header")}};
        return auth;
    case AuthType::apiKeyQuery:
        auth.type = QStringLiteral("apikey");
        auth.apikey = QList<P>{{QStringLiteral("key"), entry("paramName", QStringLiteral("api_key"))},
                               {QStringLiteral("value"), entry("paramValue")},
                               {QStringLiteral("in"), QStringLiteral("query")}};
        return auth;
    }
    return std::nullopt;
}

QStringList scriptExecLines(const QString& script) {
    QString text = script;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

C::URLValue postmanURL(const QString& url, const QList<KVRow>& queryRows) {
    C::URLValue out;
    out.raw = url;
    const QList<C::QueryParam> rowParams = rowParameters(queryRows);

    const QUrl parsed(url, QUrl::StrictMode);
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty() && schemeEnd > 0) {
        out.protocolValue = url.left(schemeEnd);
        // IPv6 literals keep their brackets; a dot split would cut an IPv4-mapped address apart.
        const QString host = parsed.host();
        if (host.contains(QLatin1Char(':')))
            out.host = QStringList{QLatin1Char('[') + host + QLatin1Char(']')};
        else
            out.host = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parsed.port() >= 0)
            out.port = QString::number(parsed.port());
        // What follows the authority, as written.
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype restStart = url.size();
        for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = url.indexOf(c, authorityStart);
            if (at >= 0)
                restStart = std::min(restStart, at);
        }
        applyRest(out, splitRest(url.mid(restStart)), rowParams);
        return out;
    }

    const QString t = url.trimmed();
    const qsizetype close = t.indexOf(QStringLiteral("}}"));
    if (t.startsWith(QStringLiteral("{{")) && close >= 0) {
        out.host = QStringList{t.left(close + 2)};
        applyRest(out, splitRest(t.mid(close + 2)), rowParams);
        return out;
    }

    if (!rowParams.isEmpty())
        out.query = rowParams;
    return out;
}

std::optional<QList<C::Variable>> postmanCollectionVariables(const std::optional<QString>& scopeKey,
                                                             const EnvironmentManager& store) {
    if (!scopeKey)
        return std::nullopt;
    const QList<ApiEnvironment> scoped = store.environmentsInScope(scopeKey);
    if (scoped.isEmpty())
        return std::nullopt;
    const ApiEnvironment* source = &scoped.first();
    if (const auto active = store.activeEnvironment()) {
        for (const ApiEnvironment& e : scoped) {
            if (e.id == active->id) {
                source = &e;
                break;
            }
        }
    }
    QList<C::Variable> variables;
    for (const EnvVariable& v : source->variables) {
        if (v.isEnabled && !v.key.trimmed().isEmpty())
            variables.append({v.key, v.value, QStringLiteral("string"), false});
    }
    variables = ensureTokenVariables(variables);
    const QCollator collator = folderCollator();
    std::stable_sort(variables.begin(), variables.end(),
                     [&collator](const C::Variable& a, const C::Variable& b) {
                         return collator.compare(a.key, b.key) < 0;
                     });
    return variables;
}

QList<C::Variable> ensureTokenVariables(const QList<C::Variable>& variables) {
    QList<C::Variable> out = variables;
    for (const QString name : {QStringLiteral("session_token"), QStringLiteral("x_user_token")}) {
        const bool present = std::any_of(out.begin(), out.end(),
                                         [&name](const C::Variable& v) { return v.key.toLower() == name; });
        if (!present)
            out.append({name, QString(), QStringLiteral("string"), false});
    }
    return out;
}

} // namespace PostmanCollectionBuilder

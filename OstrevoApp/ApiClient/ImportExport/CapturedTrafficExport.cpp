#include "ApiClient/ImportExport/CapturedTrafficExport.h"

#include "ApiClient/Model/ApiClientUrl.h"
#include "Traffic/TrafficEntryDisplay.h"

#include <QRegularExpression>

#include <algorithm>

namespace CapturedTrafficExport {

QList<ExportEnvironmentProfile> allProfiles() {
    return {ExportEnvironmentProfile::staging, ExportEnvironmentProfile::qa,
            ExportEnvironmentProfile::development, ExportEnvironmentProfile::production};
}

QString rawValue(ExportEnvironmentProfile profile) {
    switch (profile) {
    case ExportEnvironmentProfile::staging:
        return QStringLiteral("staging");
    case ExportEnvironmentProfile::qa:
        return QStringLiteral("qa");
    case ExportEnvironmentProfile::development:
        return QStringLiteral("development");
    case ExportEnvironmentProfile::production:
        return QStringLiteral("production");
    }
    return {};
}

std::optional<ExportEnvironmentProfile> profileFromRaw(const QString& raw) {
    for (auto p : allProfiles()) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

QString environmentName(ExportEnvironmentProfile profile) {
    switch (profile) {
    case ExportEnvironmentProfile::staging:
        return QStringLiteral("Staging Env");
    case ExportEnvironmentProfile::qa:
        return QStringLiteral("QA Env");
    case ExportEnvironmentProfile::development:
        return QStringLiteral("Development Env");
    case ExportEnvironmentProfile::production:
        return QStringLiteral("Production Env");
    }
    return {};
}

int rank(ExportEnvironmentProfile profile) {
    switch (profile) {
    case ExportEnvironmentProfile::qa:
        return 0;
    case ExportEnvironmentProfile::staging:
        return 1;
    case ExportEnvironmentProfile::development:
        return 2;
    case ExportEnvironmentProfile::production:
        return 3;
    }
    return 3;
}

QString exportOrigin(const QUrl& url) {
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return url.toString(QUrl::FullyEncoded);
    QString out = url.scheme().toLower() + QStringLiteral("://") + url.host(QUrl::FullyDecoded);
    if (url.port() != -1)
        out += u':' + QString::number(url.port());
    return out;
}

QStringList hostTokens(const QString& host) {
    static const QRegularExpression separators(QStringLiteral("[.\\-_:/]"));
    return host.toLower().split(separators, Qt::SkipEmptyParts);
}

ProfileMatch exportProfilesForHost(const QString& rawHost) {
    const QString host = rawHost.trimmed().toLower();
    if (host.isEmpty())
        return {};
    if (host == QStringLiteral("localhost") || host.endsWith(QStringLiteral(".local")))
        return {ExportEnvironmentProfile::development, {ExportEnvironmentProfile::development}};
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9a-f:]+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (ipv4.match(host).hasMatch())
        return {};
    if (host.contains(u':') && ipv6.match(host).hasMatch())
        return {};
    static const QStringList qa{"qa", "test", "sit"};
    static const QStringList staging{"staging", "stage", "stg", "preprod", "uat", "demo"};
    static const QStringList development{"dev", "develop", "development", "sandbox", "int", "integration"};
    const QStringList tokens = hostTokens(host);
    auto any = [&](const QStringList& set) {
        return std::any_of(tokens.begin(), tokens.end(), [&](const QString& t) { return set.contains(t); });
    };
    ProfileMatch match;
    if (any(qa))
        match.matched << ExportEnvironmentProfile::qa;
    if (any(staging))
        match.matched << ExportEnvironmentProfile::staging;
    if (any(development))
        match.matched << ExportEnvironmentProfile::development;
    if (match.matched.isEmpty())
        return match;
    std::stable_sort(match.matched.begin(), match.matched.end(),
                     [](auto a, auto b) { return rank(a) < rank(b); });
    match.primary = match.matched.first();
    return match;
}

bool isGraphQLLikeEntry(const QUrl& url, const HttpRequest& request) {
    if (url.path(QUrl::FullyDecoded).toLower().contains(QStringLiteral("graphql")))
        return true;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("content-type"), Qt::CaseInsensitive) == 0) {
            if (it.value().toLower().contains(QStringLiteral("application/graphql")))
                return true;
            break;
        }
    }
    const auto text = bodyText(request);
    if (!text)
        return false;
    const QString lower = text->toLower();
    return lower.contains(QStringLiteral("\"query\"")) || lower.contains(QStringLiteral("mutation")) ||
           lower.contains(QStringLiteral("subscription"));
}

QString pathQueryFragment(const QUrl& url) {
    QString out = ApiClientUrl::decodedPath(url);
    if (out.isEmpty())
        out = QStringLiteral("/");
    const QString query = url.query(QUrl::FullyEncoded);
    if (url.hasQuery() && !query.isEmpty())
        out += u'?' + query;
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (url.hasFragment() && !fragment.isEmpty())
        out += u'#' + fragment;
    return out;
}

RequestBodyType inferDraftBodyType(const QList<KVRow>& headers, const QString& body, const QString& method) {
    const QString upper = method.toUpper();
    if (upper == QStringLiteral("GET") || upper == QStringLiteral("HEAD"))
        return RequestBodyType::json;
    if (body.isEmpty())
        return RequestBodyType::json;
    QString contentType;
    for (const KVRow& r : headers) {
        if (r.key.compare(QStringLiteral("content-type"), Qt::CaseInsensitive) == 0) {
            contentType = r.value.toLower();
            break;
        }
    }
    if (const std::optional<RequestBodyType> named = bodyTypeFromContentType(contentType))
        return *named;
    const QString trimmed = body.trimmed();
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return RequestBodyType::json;
    if (trimmed.contains(u'=') && !trimmed.contains(u'\n'))
        return RequestBodyType::urlEncoded;
    if (trimmed.contains(u'&'))
        return RequestBodyType::urlEncoded;
    return RequestBodyType::raw;
}

QString originPortSuffix(const QUrl& url, const QString& lowerScheme) {
    const int port = url.port();
    if (port == -1)
        return {};
    if ((port == 443 && lowerScheme == QStringLiteral("https")) ||
        (port == 80 && lowerScheme == QStringLiteral("http")))
        return {};
    return u'_' + QString::number(port);
}

QString originSlug(const QString& originText) {
    const auto url = ApiClientUrl::parseAbsolute(originText.trimmed());
    if (!url)
        return QStringLiteral("origin");
    static const QStringList dropped{"staging",    "stage",   "stg",         "qa",      "test", "sit",
                                     "dev",        "develop", "development", "sandbox", "int",  "prod",
                                     "production", "preprod", "uat",         "demo",    "com",  "net",
                                     "org",        "io",      "co",          "ai",      "app",  "api"};
    static const QRegularExpression separators(QStringLiteral("[.\\-_]"));
    const QString scheme = url->scheme().toLower();
    const QString host = url->host(QUrl::FullyDecoded).toLower();
    QStringList kept;
    for (const QString& label : host.split(separators, Qt::SkipEmptyParts)) {
        const QString t = label.trimmed();
        if (t.isEmpty() || dropped.contains(t))
            continue;
        kept << label;
    }
    const QString base = kept.isEmpty() ? QString(host).replace(u'.', u'_') : kept.mid(0, 4).join(u'_');
    const QString prefix = scheme == QStringLiteral("https") ? QString() : scheme + u'_';
    QString slug = prefix + base + originPortSuffix(*url, scheme);
    static const QRegularExpression invalid(QStringLiteral("[^a-z0-9_]"));
    static const QRegularExpression runs(QStringLiteral("_{2,}"));
    slug.replace(invalid, QStringLiteral("_"));
    slug.replace(runs, QStringLiteral("_"));
    return slug;
}

QString canonicalEnvironmentName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n.contains(QStringLiteral("staging")) || n == QStringLiteral("stage env") ||
        n == QStringLiteral("stg env"))
        return QStringLiteral("staging env");
    if (n == QStringLiteral("qa env") || n.contains(QStringLiteral(" qa ")) ||
        n.startsWith(QStringLiteral("qa")) || n.endsWith(QStringLiteral("qa")))
        return QStringLiteral("qa env");
    if (n.contains(QStringLiteral("develop")) || n.contains(QStringLiteral(" dev")) ||
        n.startsWith(QStringLiteral("dev")))
        return QStringLiteral("development env");
    if (n.contains(QStringLiteral("production")) || n.contains(QStringLiteral("prod")))
        return QStringLiteral("production env");
    return n;
}

std::optional<qsizetype> scopedEnvironmentIndex(const QList<ApiEnvironment>& environments,
                                                const std::optional<QString>& scopeKey, const QString& name) {
    const QString wanted = name.toLower();
    for (qsizetype i = 0; i < environments.size(); ++i) {
        const ApiEnvironment& env = environments[i];
        const QString envScope = env.collectionScopeKey.value_or(QString()).trimmed().toLower();
        const bool scopeMatches =
            envScope.isEmpty() ? !scopeKey.has_value() : (scopeKey && *scopeKey == envScope);
        if (scopeMatches && canonicalEnvironmentName(env.name) == wanted)
            return i;
    }
    return std::nullopt;
}

} // namespace CapturedTrafficExport

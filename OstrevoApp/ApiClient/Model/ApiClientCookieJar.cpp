#include "ApiClient/Model/ApiClientCookieJar.h"

#include "ApiClient/ImportExport/CapturedRequestImport.h"
#include "ApiClient/Model/ApiClientUrl.h"
#include "ApiClient/Model/PublicSuffix.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <limits>

using nlohmann::json;

namespace {

const QStringList kTokenHeaderRows{"x-user-token",  "x-auth-token", "x-access-token",
                                   "authorization", "token",        "auth-token"};

struct RequestFacts {
    QString host;
    QString path;
    bool https = false;
};

std::optional<RequestFacts> requestFacts(const QString& urlText) {
    const auto url = ApiClientUrl::parseAbsolute(urlText);
    if (!url)
        return std::nullopt;
    RequestFacts facts;
    facts.host = url->host(QUrl::FullyDecoded).toLower();
    facts.path = ApiClientUrl::decodedPath(*url);
    if (facts.path.isEmpty())
        facts.path = QStringLiteral("/");
    facts.https = url->scheme().toLower() == QStringLiteral("https");
    return facts;
}

bool domainMatches(const QString& host, const QString& domain) {
    return host == domain || host.endsWith(u'.' + domain);
}

// RFC 6265 path-match: a prefix that ends at a "/" boundary.
bool pathMatches(const QString& requestPath, const QString& cookiePath) {
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    return cookiePath.endsWith(u'/') || requestPath.at(cookiePath.size()) == u'/';
}

std::optional<json> bodyJson(const HttpResponse& response) {
    const auto text = CapturedRequestImport::strictUtf8(response.body);
    if (!text)
        return std::nullopt;
    json value = json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        return std::nullopt;
    return value;
}

// The first header whose lower-cased name is in names, in the order of names.
std::optional<QString> headerNamed(const HttpResponse& response, const QStringList& names) {
    for (const QString& wanted : names) {
        for (auto it = response.headers.begin(); it != response.headers.end(); ++it) {
            if (it.key().toLower() == wanted)
                return it.value();
        }
    }
    return std::nullopt;
}

QString withBearer(const QString& token) {
    return token.toLower().startsWith(QStringLiteral("bearer ")) ? token : QStringLiteral("Bearer ") + token;
}

} // namespace

ApiClientCookieJar::ApiClientCookieJar(std::function<QDateTime()> now) : now_(std::move(now)) {}

QDateTime ApiClientCookieJar::now() const {
    return now_ ? now_() : QDateTime::currentDateTimeUtc();
}

QString ApiClientCookieJar::normalizedScope(const std::optional<QString>& scopeKey) {
    const QString key = scopeKey.value_or(QString()).trimmed().toLower();
    return key.isEmpty() ? globalScope : key;
}

void ApiClientCookieJar::purgeExpired() {
    const QDateTime t = now();
    auto expired = [&](const auto& e) { return e.expiresAt && *e.expiresAt <= t; };
    cookies_.removeIf(expired);
    authHeaders_.removeIf(expired);
    sessionTokens_.removeIf(expired);
}

std::optional<QString> ApiClientCookieJar::applySessionToken(QList<KVRow>& headers, const QString& url,
                                                             const std::optional<QString>& scopeKey) {
    const auto facts = requestFacts(url);
    if (!facts)
        return std::nullopt;
    const QString scope = normalizedScope(scopeKey);
    purgeExpired();
    const auto it =
        std::find_if(sessionTokens_.begin(), sessionTokens_.end(), [&](const StoredSessionToken& t) {
            return t.scopeKey == scope && domainMatches(facts->host, t.domain) &&
                   (facts->https || !t.httpsOnly);
        });
    if (it == sessionTokens_.end())
        return std::nullopt;
    const QString token = it->token;
    for (KVRow& row : headers) {
        const QString key = row.key.toLower();
        if (!row.isEnabled || !kTokenHeaderRows.contains(key))
            continue;
        if (key == QStringLiteral("authorization")) {
            // Only a row that is empty, a variable reference or a bearer value is ours to fill; a Basic or
            // other scheme the user chose stays.
            const QString current = row.value.trimmed();
            const bool fillable = current.isEmpty() || current.startsWith(QStringLiteral("{{")) ||
                                  current.toLower().startsWith(QStringLiteral("bearer"));
            if (fillable)
                row.value = withBearer(token);
        } else {
            row.value = token;
        }
    }
    return token;
}

void ApiClientCookieJar::applyAuthHeaders(QList<KVRow>& headers, const QString& url,
                                          const std::optional<QString>& scopeKey) {
    const auto facts = requestFacts(url);
    if (!facts)
        return;
    if (std::any_of(headers.begin(), headers.end(), [](const KVRow& r) {
            return r.isEnabled && r.key.compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) == 0;
        }))
        return;
    const QString scope = normalizedScope(scopeKey);
    purgeExpired();
    const auto it = std::find_if(authHeaders_.begin(), authHeaders_.end(), [&](const StoredAuthHeader& h) {
        return h.scopeKey == scope && domainMatches(facts->host, h.domain) && (facts->https || !h.httpsOnly);
    });
    if (it == authHeaders_.end())
        return;
    removeRows(it->headerKey, headers);
    headers.append(KVRow::make(it->headerKey, it->headerValue));
}

bool ApiClientCookieJar::cookieSortsBefore(const StoredCookie& a, const StoredCookie& b) {
    if (a.path.size() != b.path.size())
        return a.path.size() > b.path.size();
    return a.name.toLower() < b.name.toLower();
}

void ApiClientCookieJar::applyCookies(QList<KVRow>& headers, const QString& url,
                                      const std::optional<QString>& scopeKey) {
    const auto facts = requestFacts(url);
    if (!facts)
        return;
    if (std::any_of(headers.begin(), headers.end(), [](const KVRow& r) {
            return r.isEnabled && r.key.compare(QStringLiteral("Cookie"), Qt::CaseInsensitive) == 0;
        }))
        return;
    const QString scope = normalizedScope(scopeKey);
    purgeExpired();
    QList<StoredCookie> selected;
    for (const StoredCookie& c : cookies_) {
        const bool hostOk = c.hostOnly ? facts->host == c.domain : domainMatches(facts->host, c.domain);
        if (c.scopeKey == scope && hostOk && pathMatches(facts->path, c.path) && (!c.secure || facts->https))
            selected.append(c);
    }
    if (selected.isEmpty())
        return;
    std::stable_sort(selected.begin(), selected.end(), cookieSortsBefore);
    QStringList parts;
    QSet<QString> names;
    for (const StoredCookie& c : selected) {
        const QString lower = c.name.toLower();
        if (names.contains(lower))
            continue;
        names.insert(lower);
        parts << c.name + u'=' + c.value;
    }
    headers.append(KVRow::make(QStringLiteral("Cookie"), parts.join(QStringLiteral("; "))));
}

std::optional<QDateTime> ApiClientCookieJar::parseCookieDate(const QString& input) {
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    static const QRegularExpression rfc1123(QStringLiteral(
        "^[A-Za-z]{3}, (\\d{2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC)$"));
    static const QRegularExpression rfc850(
        QStringLiteral("^[A-Za-z]+, (\\d{2})-([A-Za-z]{3})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC)$"));
    static const QRegularExpression asctime(
        QStringLiteral("^[A-Za-z]{3} ([A-Za-z]{3}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})$"));
    const QString text = input.trimmed();
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    QString month;
    if (auto m = rfc1123.match(text); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2);
        year = m.captured(3).toInt();
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (auto m2 = rfc850.match(text); m2.hasMatch()) {
        day = m2.captured(1).toInt();
        month = m2.captured(2);
        year = m2.captured(3).toInt();
        year += year < 70 ? 2000 : 1900; // two-digit years as RFC 6265 reads them
        hour = m2.captured(4).toInt();
        minute = m2.captured(5).toInt();
        second = m2.captured(6).toInt();
    } else if (auto m3 = asctime.match(text); m3.hasMatch()) {
        month = m3.captured(1);
        day = m3.captured(2).toInt();
        hour = m3.captured(3).toInt();
        minute = m3.captured(4).toInt();
        second = m3.captured(5).toInt();
        year = m3.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    const int monthIndex = months.indexOf(month.toLower());
    if (monthIndex < 0)
        return std::nullopt;
    const QDate date(year, monthIndex + 1, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

std::optional<ApiClientCookieJar::StoredCookie>
ApiClientCookieJar::parseSetCookie(const QString& line, const QString& host, const QString& scope) const {
    QStringList parts = line.split(u';');
    for (QString& p : parts)
        p = p.trimmed();
    const QString& first = parts.first();
    const qsizetype eq = first.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    StoredCookie cookie;
    cookie.scopeKey = scope;
    cookie.name = first.left(eq).trimmed();
    if (cookie.name.isEmpty())
        return std::nullopt;
    cookie.value = first.mid(eq + 1);
    cookie.domain = host;
    cookie.hostOnly = true;
    std::optional<qint64> maxAge;
    std::optional<QDateTime> expires;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty())
            continue;
        if (part.compare(QStringLiteral("Secure"), Qt::CaseInsensitive) == 0) {
            cookie.secure = true;
            continue;
        }
        const qsizetype peq = part.indexOf(u'=');
        if (peq < 0)
            continue;
        const QString name = part.left(peq).trimmed().toLower();
        const QString value = part.mid(peq + 1).trimmed();
        if (name == QStringLiteral("domain")) {
            QString domain = value.toLower();
            while (domain.startsWith(u'.'))
                domain.remove(0, 1);
            while (domain.endsWith(u'.'))
                domain.chop(1);
            if (domain.isEmpty())
                continue;
            // RFC 6265: a Domain the host is not inside, or a public suffix, is not the server's to set.
            if (!domainMatches(host, domain))
                return std::nullopt;
            if (PublicSuffix::isPublicSuffix(domain)) {
                if (domain != host)
                    return std::nullopt;
                cookie.domain = host;
                cookie.hostOnly = true;
                continue;
            }
            cookie.domain = domain;
            cookie.hostOnly = false;
        } else if (name == QStringLiteral("path")) {
            cookie.path = value.startsWith(u'/') ? value : u'/' + value;
        } else if (name == QStringLiteral("max-age")) {
            static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
            bool ok = false;
            const qint64 seconds = value.toLongLong(&ok);
            maxAge = (integer.match(value).hasMatch() && ok) ? std::optional<qint64>(seconds) : std::nullopt;
        } else if (name == QStringLiteral("expires")) {
            expires = parseCookieDate(value);
        }
    }
    if (maxAge) {
        // Saturate instead of overflowing: huge Max-Age values mean "far future" or "already gone".
        constexpr qint64 limit = 100LL * 365 * 24 * 3600 * 1000;
        const qint64 seconds = std::clamp<qint64>(*maxAge, -limit / 1000, limit / 1000);
        cookie.expiresAt = now().addSecs(seconds);
    } else {
        cookie.expiresAt = expires;
    }
    return cookie;
}

QString ApiClientCookieJar::baseDomain(const QString& host) {
    if (host == QStringLiteral("localhost") || PublicSuffix::isIpLiteral(host))
        return host;
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (ipv4.match(host).hasMatch())
        return host;
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() < 2)
        return host;
    return PublicSuffix::registrableDomain(labels.join(u'.'));
}

std::optional<QPair<QString, QString>>
ApiClientCookieJar::authHeaderFromResponse(const HttpResponse& response) {
    const QString name = QStringLiteral("Authorization");
    if (const auto value = headerNamed(response, {QStringLiteral("authorization")})) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            return QPair<QString, QString>(name, trimmed);
    }
    if (const auto value =
            headerNamed(response, {QStringLiteral("x-auth-token"), QStringLiteral("x-access-token")})) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            return QPair<QString, QString>(name, withBearer(trimmed));
    }
    if (const auto body = bodyJson(response)) {
        if (const auto token = findTokenInJSON(*body); token && !token->isEmpty())
            return QPair<QString, QString>(name, withBearer(*token));
    }
    return std::nullopt;
}

std::optional<QString> ApiClientCookieJar::userTokenFromResponse(const HttpResponse& response) {
    if (const auto value = headerNamed(response, {"x-user-token", "x_user_token", "user-token"})) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (const auto body = bodyJson(response))
        return findUserTokenInJSON(*body);
    return std::nullopt;
}

std::optional<QString> ApiClientCookieJar::sessionTokenFromResponse(const HttpResponse& response) {
    if (const auto user = userTokenFromResponse(response); user && !user->isEmpty())
        return user;
    if (const auto value = headerNamed(response, {"x-user-token", "x-auth-token", "x-access-token"})) {
        const QString trimmed = value->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (const auto body = bodyJson(response)) {
        if (const auto token = findTokenInJSON(*body); token && !token->isEmpty())
            return token;
    }
    return std::nullopt;
}

namespace {
QString lowerKey(const std::string& key) {
    return QString::fromStdString(key).toLower();
}

std::optional<QString> stringValue(const json& v, qsizetype minLength) {
    if (!v.is_string())
        return std::nullopt;
    const QString s = QString::fromStdString(v.get<std::string>());
    if (s.size() < minLength)
        return std::nullopt;
    return s;
}
} // namespace

std::optional<QString> ApiClientCookieJar::findTokenInJSON(const json& value) {
    if (value.is_object()) {
        for (const char* wanted :
             {"access_token", "accesstoken", "token", "id_token", "jwt", "auth_token", "authtoken"}) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (lowerKey(it.key()) == QLatin1String(wanted)) {
                    if (auto s = stringValue(it.value(), 8))
                        return s;
                }
            }
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (lowerKey(it.key()).contains(QStringLiteral("token"))) {
                if (auto s = stringValue(it.value(), 8))
                    return s;
            }
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (auto found = findTokenInJSON(it.value()))
                return found;
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const json& e : value) {
            if (auto found = findTokenInJSON(e))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<QString> ApiClientCookieJar::findUserTokenInJSON(const json& value) {
    if (value.is_object()) {
        for (const char* exact :
             {"sessionToken", "session_token", "x_user_token", "x-user-token", "userToken", "user_token"}) {
            const auto it = value.find(exact);
            if (it != value.end()) {
                if (auto s = stringValue(*it, 1))
                    return s;
            }
        }
        static const QStringList names{"sessiontoken", "session_token", "x_user_token", "x-user-token",
                                       "user_token",   "usertoken",     "user-token"};
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (names.contains(lowerKey(it.key()))) {
                if (auto s = stringValue(it.value(), 1))
                    return s;
            }
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = lowerKey(it.key());
            if (key.contains(QStringLiteral("user")) && key.contains(QStringLiteral("token"))) {
                if (auto s = stringValue(it.value(), 1))
                    return s;
            }
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (auto found = findUserTokenInJSON(it.value()))
                return found;
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const json& e : value) {
            if (auto found = findUserTokenInJSON(e))
                return found;
        }
    }
    return std::nullopt;
}

void ApiClientCookieJar::upsertAuthHeader(const QString& scope, const QString& domain, const QString& name) {
    authHeaders_.removeIf([&](const StoredAuthHeader& h) {
        return h.scopeKey == scope && h.domain.compare(domain, Qt::CaseInsensitive) == 0 &&
               h.headerKey.compare(name, Qt::CaseInsensitive) == 0;
    });
}

void ApiClientCookieJar::upsertUserTokenHeader(const QString& scope, const QString& domain) {
    upsertAuthHeader(scope, domain, QStringLiteral("x-user-token"));
}

void ApiClientCookieJar::upsertSessionToken(const QString& scope, const QString& domain) {
    sessionTokens_.removeIf([&](const StoredSessionToken& t) {
        return t.scopeKey == scope && t.domain.compare(domain, Qt::CaseInsensitive) == 0;
    });
}

std::optional<QString> ApiClientCookieJar::capture(const HttpResponse& response, const QString& url,
                                                   const std::optional<QString>& scopeKey) {
    const auto facts = requestFacts(url);
    if (!facts)
        return std::nullopt;
    const QString scope = normalizedScope(scopeKey);
    for (auto it = response.headers.begin(); it != response.headers.end(); ++it) {
        if (it.key().compare(QStringLiteral("Set-Cookie"), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& line : it.value().split(u'\n', Qt::SkipEmptyParts)) {
            const auto cookie = parseSetCookie(line, facts->host, scope);
            if (!cookie)
                continue;
            cookies_.removeIf([&](const StoredCookie& c) {
                return c.scopeKey == cookie->scopeKey && c.hostOnly == cookie->hostOnly &&
                       c.name.compare(cookie->name, Qt::CaseInsensitive) == 0 &&
                       c.domain.compare(cookie->domain, Qt::CaseInsensitive) == 0 && c.path == cookie->path;
            });
            if (!cookie->expiresAt || *cookie->expiresAt > now())
                cookies_.append(*cookie);
        }
    }
    const QString domain = baseDomain(facts->host);
    if (const auto header = authHeaderFromResponse(response)) {
        upsertAuthHeader(scope, domain, header->first);
        authHeaders_.append({scope, domain, header->first, header->second, std::nullopt, facts->https});
    }
    if (const auto token = sessionTokenFromResponse(response)) {
        upsertUserTokenHeader(scope, domain);
        authHeaders_.append(
            {scope, domain, QStringLiteral("x-user-token"), *token, std::nullopt, facts->https});
        upsertSessionToken(scope, domain);
        sessionTokens_.append({scope, domain, *token, std::nullopt, facts->https});
        std::printf("[Quenloft][API Client][Session] token captured for scope=%s domain=%s\n",
                    qPrintable(scope), qPrintable(domain));
        std::fflush(stdout);
        purgeExpired();
        return token;
    }
    purgeExpired();
    return std::nullopt;
}

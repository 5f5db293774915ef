#pragma once

#include "ApiClient/Model/KVRow.h"
#include "Traffic/TrafficEntry.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <functional>

// Cookies, authorization headers and session tokens learnt from API-client responses, per collection scope.
// In memory only; main thread.
class ApiClientCookieJar {
public:
    static inline const QString globalScope = QStringLiteral("__global__");

    struct StoredCookie {
        QString scopeKey;
        QString name;
        QString value;
        QString domain;
        bool hostOnly = true;
        QString path = QStringLiteral("/");
        bool secure = false;
        std::optional<QDateTime> expiresAt;
        bool operator==(const StoredCookie& other) const = default;
    };
    struct StoredAuthHeader {
        QString scopeKey;
        QString domain;
        QString headerKey;
        QString headerValue;
        std::optional<QDateTime> expiresAt;
        // Learnt over https: never sent over plain http.
        bool httpsOnly = false;
        bool operator==(const StoredAuthHeader& other) const = default;
    };
    struct StoredSessionToken {
        QString scopeKey;
        QString domain;
        QString token;
        std::optional<QDateTime> expiresAt;
        bool httpsOnly = false;
        bool operator==(const StoredSessionToken& other) const = default;
    };

    // now: the clock used for expiry (tests pin it).
    explicit ApiClientCookieJar(std::function<QDateTime()> now = {});

    const QList<StoredCookie>& cookies() const { return cookies_; }
    const QList<StoredAuthHeader>& authHeaders() const { return authHeaders_; }
    const QList<StoredSessionToken>& sessionTokens() const { return sessionTokens_; }

    std::optional<QString> applySessionToken(QList<KVRow>& headers, const QString& url,
                                             const std::optional<QString>& scopeKey);
    void applyAuthHeaders(QList<KVRow>& headers, const QString& url, const std::optional<QString>& scopeKey);
    void applyCookies(QList<KVRow>& headers, const QString& url, const std::optional<QString>& scopeKey);
    std::optional<QString> capture(const HttpResponse& response, const QString& url,
                                   const std::optional<QString>& scopeKey);
    void purgeExpired();
    static bool cookieSortsBefore(const StoredCookie& a, const StoredCookie& b);

    // Capture rules.
    std::optional<StoredCookie> parseSetCookie(const QString& line, const QString& host,
                                               const QString& scope) const;
    static std::optional<QDateTime> parseCookieDate(const QString& text);
    // The registrable domain under which auth headers and tokens are kept.
    static QString baseDomain(const QString& host);
    static std::optional<QPair<QString, QString>> authHeaderFromResponse(const HttpResponse& response);
    static std::optional<QString> sessionTokenFromResponse(const HttpResponse& response);
    static std::optional<QString> userTokenFromResponse(const HttpResponse& response);
    static std::optional<QString> findTokenInJSON(const nlohmann::json& value);
    static std::optional<QString> findUserTokenInJSON(const nlohmann::json& value);
    void upsertAuthHeader(const QString& scope, const QString& domain, const QString& name);
    void upsertUserTokenHeader(const QString& scope, const QString& domain);
    void upsertSessionToken(const QString& scope, const QString& domain);

    static QString normalizedScope(const std::optional<QString>& scopeKey);

private:
    QDateTime now() const;

    std::function<QDateTime()> now_;
    QList<StoredCookie> cookies_;
    QList<StoredAuthHeader> authHeaders_;
    QList<StoredSessionToken> sessionTokens_;
};

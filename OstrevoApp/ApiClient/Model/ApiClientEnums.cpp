#include "ApiClient/Model/ApiClientEnums.h"

QList<AuthType> allAuthTypes() {
    return {AuthType::none,         AuthType::bearerToken, AuthType::basicAuth,
            AuthType::apiKeyHeader, AuthType::apiKeyQuery, AuthType::oauth2};
}

QList<RequestBodyType> allBodyTypes() {
    return {RequestBodyType::json, RequestBodyType::formData, RequestBodyType::urlEncoded,
            RequestBodyType::raw};
}

QString rawValue(AuthType type) {
    switch (type) {
    case AuthType::none:
        return QStringLiteral("No Auth");
    case AuthType::bearerToken:
        return QStringLiteral("Bearer Token");
    case AuthType::basicAuth:
        return QStringLiteral("Basic Auth");
    case AuthType::apiKeyHeader:
        return QStringLiteral("API Key (Header)");
    case AuthType::apiKeyQuery:
        return QStringLiteral("API Key (Query Param)");
    case AuthType::oauth2:
        return QStringLiteral("OAuth 2.0");
    }
    return {};
}

QString rawValue(RequestBodyType type) {
    switch (type) {
    case RequestBodyType::json:
        return QStringLiteral("JSON");
    case RequestBodyType::formData:
        return QStringLiteral("Form Data");
    case RequestBodyType::urlEncoded:
        return QStringLiteral("x-www-form-urlencoded");
    case RequestBodyType::raw:
        return QStringLiteral("Raw");
    }
    return {};
}

std::optional<AuthType> authTypeFromRaw(const QString& raw) {
    for (AuthType t : allAuthTypes()) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

std::optional<RequestBodyType> bodyTypeFromRaw(const QString& raw) {
    for (RequestBodyType t : allBodyTypes()) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

std::optional<RequestBodyType> bodyTypeFromContentType(const QString& lowerContentType) {
    if (lowerContentType.contains(QStringLiteral("application/json")))
        return RequestBodyType::json;
    if (lowerContentType.contains(QStringLiteral("application/x-www-form-urlencoded")))
        return RequestBodyType::urlEncoded;
    if (lowerContentType.contains(QStringLiteral("multipart/form-data")))
        return RequestBodyType::formData;
    return std::nullopt;
}

RequestBodyType bodyTypeFromText(const QString& body) {
    if (body.isEmpty())
        return RequestBodyType::json;
    const QString trimmed = body.trimmed();
    if (trimmed.startsWith(u'{') || trimmed.startsWith(u'['))
        return RequestBodyType::json;
    if (!trimmed.contains(u'='))
        return RequestBodyType::raw;
    if (trimmed.contains(u'&'))
        return RequestBodyType::urlEncoded;
    if (trimmed.contains(u'\n'))
        return RequestBodyType::raw;
    return RequestBodyType::urlEncoded;
}

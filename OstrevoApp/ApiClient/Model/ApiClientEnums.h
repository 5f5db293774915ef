#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Authentication kind of a request; raw values are the texts stored and shown.
enum class AuthType { none, bearerToken, basicAuth, apiKeyHeader, apiKeyQuery, oauth2 };

// Body kind of a request. The Request Composer declares it as its BodyType (using BodyType =
// RequestBodyType).
enum class RequestBodyType { json, formData, urlEncoded, raw };

QString rawValue(AuthType type);
QString rawValue(RequestBodyType type);
// Exact, case-sensitive match of the raw value; nullopt for any other text.
std::optional<AuthType> authTypeFromRaw(const QString& raw);
std::optional<RequestBodyType> bodyTypeFromRaw(const QString& raw);
QList<AuthType> allAuthTypes();
QList<RequestBodyType> allBodyTypes();
// The body kind a lower-cased Content-Type names (JSON, URL-encoded or multipart form); nothing for others.
std::optional<RequestBodyType> bodyTypeFromContentType(const QString& lowerContentType);
// The body kind a text looks like: JSON when empty or bracketed, a form when it holds key=value pairs on one
// line or joined by '&', else raw.
RequestBodyType bodyTypeFromText(const QString& body);

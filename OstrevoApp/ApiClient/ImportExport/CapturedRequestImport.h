#pragma once

#include "Traffic/TrafficEntry.h"

#include <QSet>

// Helpers that turn a captured request into API-client tab fields.
namespace CapturedRequestImport {

// Headers that belong to the transport, never copied into a tab.
QSet<QString> transportHeaderNames();
// Without "proxy-connection": the Repeat sheet's set.
QSet<QString> repeatTransportHeaderNames();
HeaderMap removingHeaderNames(const HeaderMap& headers, const QSet<QString>& lowerNames);
// The request's url, else scheme + "://" + host + path.
QString capturedRequestURLText(const HttpRequest& request, const QString& scheme, const QString& host);
// The body as strict UTF-8 text; nullopt when the bytes are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

} // namespace CapturedRequestImport

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The one URL reading of the API client. QUrl's tolerant mode accepts texts such as "{{base_url}}/x" or
// "a b"; here a text is a URL only when every character is allowed by RFC 3986 (percent escapes well formed)
// and QUrl's strict mode accepts it. Relative references parse too; callers check scheme and host.
namespace ApiClientUrl {

std::optional<QUrl> parse(const QString& text);
// A parsed URL with a non-empty scheme and a non-empty host.
std::optional<QUrl> parseAbsolute(const QString& text);
// The path percent-decoded, without a trailing "/" unless it is just "/"; empty when the URL has none.
QString decodedPath(const QUrl& url);

} // namespace ApiClientUrl

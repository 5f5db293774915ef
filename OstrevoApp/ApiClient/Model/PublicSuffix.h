#pragma once

#include <QString>

// Public-suffix facts (libpsl) for the API client's cookie jar.
namespace PublicSuffix {

// "co.uk", "com", and any unlisted top-level label count; IP literals do not.
bool isPublicSuffix(const QString& lowerHost);
// The registrable domain ("api.shop.co.uk" -> "shop.co.uk"); the host itself for localhost, IP literals,
// single labels and public suffixes.
QString registrableDomain(const QString& lowerHost);
bool isIpLiteral(const QString& host);

} // namespace PublicSuffix

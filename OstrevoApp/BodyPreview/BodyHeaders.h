#pragma once

#include <QMap>
#include <QString>

#include <optional>

// A header of a captured message. The lower-case key wins, then the canonical capitalisation, then any other
// letter case in key order: HTTP header names are case-insensitive, and captures keep whatever case arrived.
namespace BodyPreview {
std::optional<QString> headerValue(const QMap<QString, QString>& headers, const QString& name);
} // namespace BodyPreview

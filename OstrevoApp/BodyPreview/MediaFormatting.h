#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File extension for a media type, parameters and letter case ignored; "bin" for anything not audio/video.
QString mediaFileExtension(const QString& contentType);
// "512 B", "1.5 KB", "2.0 MB", "1.2 GB".
QString formatByteCount(qint64 bytes);

// For a body the core kept only the first bytes of: "Only the first 16.0 MB of 1.0 GB was captured". None for
// a whole body, or one whose captured bytes are not read yet.
// notKept: why no body was kept at all, which is then the notice.
std::optional<QString> cutBodyNotice(const QByteArray& body, std::optional<quint64> cutBodySize,
                                     const std::optional<QString>& notKept = std::nullopt);

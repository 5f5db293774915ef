#pragma once

#include <QString>

// File extension for a media type, parameters and letter case ignored; "bin" for anything not audio/video.
QString mediaFileExtension(const QString& contentType);
// "512 B", "1.5 KB", "2.0 MB", "1.2 GB".
QString formatByteCount(qint64 bytes);

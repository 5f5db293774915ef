#include "BodyPreview/MediaFormatting.h"

#include "Platform/NumberText.h"

#include <QHash>
#include <QStringList>

QString mediaFileExtension(const QString& contentType) {
    static const QHash<QString, QString> table = {
        {"video/mp4", "mp4"},   {"video/quicktime", "mov"}, {"video/webm", "webm"}, {"video/x-m4v", "m4v"},
        {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},       {"audio/mp4", "m4a"},   {"audio/x-m4a", "m4a"},
        {"audio/aac", "aac"},   {"audio/wav", "wav"},       {"audio/x-wav", "wav"}, {"audio/ogg", "ogg"},
        {"audio/flac", "flac"},
    };
    const QStringList pieces = contentType.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return QStringLiteral("bin");
    }
    QString type = pieces.first();
    while (!type.isEmpty() && (type.front() == QLatin1Char(' ') || type.front() == QLatin1Char('\t'))) {
        type.remove(0, 1);
    }
    while (!type.isEmpty() && (type.back() == QLatin1Char(' ') || type.back() == QLatin1Char('\t'))) {
        type.chop(1);
    }
    if (const auto it = table.constFind(type); it != table.constEnd()) {
        return *it;
    }
    if (type.startsWith(QLatin1String("video/"))) {
        return QStringLiteral("mp4");
    }
    if (type.startsWith(QLatin1String("audio/"))) {
        return QStringLiteral("mp3");
    }
    return QStringLiteral("bin");
}

QString formatByteCount(qint64 bytes) {
    return Platform::byteSizeText(bytes);
}

std::optional<QString> cutBodyNotice(const QByteArray& body, std::optional<quint64> cutBodySize,
                                     const std::optional<QString>& notKept) {
    if (notKept) {
        return notKept;
    }
    if (!cutBodySize || body.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Only the first %1 of %2 was captured")
        .arg(formatByteCount(body.size()), formatByteCount(static_cast<qint64>(*cutBodySize)));
}

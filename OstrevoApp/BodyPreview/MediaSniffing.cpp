#include "BodyPreview/MediaSniffing.h"

#include "Platform/MainThread.h"

#include "BodyPreview/BodyHeaders.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>

namespace {

QString trimSpacesAndTabs(QString s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t'))) {
        ++b;
    }
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t'))) {
        --e;
    }
    return s.mid(b, e - b);
}

bool isMediaType(const QString& type) {
    return type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("video/")) ||
           type.startsWith(QLatin1String("audio/"));
}

bool isAvType(const QString& type) {
    return type.startsWith(QLatin1String("video/")) || type.startsWith(QLatin1String("audio/"));
}

// The fields of an MPEG audio frame header that tell the frame's length.
struct MpegFrame {
    int version = 0; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int layer = 0;   // 1, 2 or 3
    int sampleRateIndex = 0;
    qsizetype length = 0;
};

// A frame header: 11 sync bits, then a defined version, layer, bitrate (not free, not the bad index),
// sample rate and emphasis.
std::optional<MpegFrame> mpegFrameAt(const QByteArray& bytes, qsizetype offset) {
    if (offset + 4 > bytes.size()) {
        return std::nullopt;
    }
    auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[offset + i]); };
    if (at(0) != 0xFF || (at(1) & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (at(1) >> 3) & 0x3;
    const int layerBits = (at(1) >> 1) & 0x3;
    const int bitrateIndex = at(2) >> 4;
    const int sampleRateIndex = (at(2) >> 2) & 0x3;
    const int padding = (at(2) >> 1) & 0x1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3 ||
        (at(3) & 0x3) == 2) {
        return std::nullopt;
    }
    const int layer = 4 - layerBits;
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kSampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int bitrate = kBitrates[version == 3 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    const int sampleRate = kSampleRates[version][sampleRateIndex];
    MpegFrame frame;
    frame.version = version;
    frame.layer = layer;
    frame.sampleRateIndex = sampleRateIndex;
    if (layer == 1) {
        frame.length = (12 * bitrate / sampleRate + padding) * 4;
    } else {
        const int perSlot = layer == 3 && version != 3 ? 72 : 144;
        frame.length = perSlot * bitrate / sampleRate + padding;
    }
    return frame;
}

// MPEG audio without a tag: a whole first frame, followed by the end of the body or by a frame of the same
// stream. A header alone is four bytes any text can hold (a UTF-16LE byte-order mark and one letter).
bool startsWithMpegFrames(const QByteArray& bytes) {
    const auto first = mpegFrameAt(bytes, 0);
    if (!first || first->length < 4 || first->length > bytes.size()) {
        return false;
    }
    if (first->length == bytes.size()) {
        return true;
    }
    const auto second = mpegFrameAt(bytes, first->length);
    return second && second->version == first->version && second->layer == first->layer &&
           second->sampleRateIndex == first->sampleRateIndex;
}

// An ID3v2 header: "ID3", major version 2 to 4, a revision below FF, no undefined flag and a size of four
// 7-bit bytes.
bool isId3Tag(const QByteArray& bytes) {
    if (bytes.size() < 10 || !bytes.startsWith("ID3")) {
        return false;
    }
    auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    if (at(3) < 2 || at(3) > 4 || at(4) == 0xFF || (at(5) & 0x0F) != 0) {
        return false;
    }
    return ((at(6) | at(7) | at(8) | at(9)) & 0x80) == 0;
}

std::optional<MediaKind> decodeImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        return std::nullopt;
    }
    MediaKind kind;
    kind.kind = MediaKind::Kind::Image;
    kind.originalSize = image.size();
    kind.thumbnail = mediaThumbnail(image);
    return kind;
}

MediaKind classifyWholeBody(const QMap<QString, QString>& headers, const QByteArray& body,
                            bool recordMismatch) {
    const QString base = contentBaseType(headers);
    const QString sniffed = sniffMediaType(body).value_or(QString());
    if (base.startsWith(QLatin1String("image/")) || sniffed.startsWith(QLatin1String("image/"))) {
        if (auto image = decodeImage(body)) {
            image->mismatch = recordMismatch && !base.startsWith(QLatin1String("image/"));
            return *image;
        }
    }
    if (isAvType(base)) {
        return MediaKind::av(base);
    }
    if (isAvType(sniffed)) {
        return MediaKind::av(sniffed);
    }
    return MediaKind::none();
}

} // namespace

QString contentBaseType(const QMap<QString, QString>& headers) {
    const QString value =
        BodyPreview::headerValue(headers, QStringLiteral("content-type")).value_or(QString()).toLower();
    const QStringList pieces = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return trimSpacesAndTabs(pieces.isEmpty() ? value : pieces.first());
}

std::optional<QString> sniffMediaType(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    if (n < 4) {
        return std::nullopt;
    }
    auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    auto matches = [&](qsizetype offset, const char* ascii) {
        return bytes.mid(offset, static_cast<qsizetype>(qstrlen(ascii))) == QByteArray(ascii);
    };
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) {
        return QStringLiteral("image/jpeg");
    }
    if (matches(0, "BM")) {
        return QStringLiteral("image/bmp");
    }
    if (matches(0, "GIF8")) {
        return QStringLiteral("image/gif");
    }
    if (at(0) == 0x89 && matches(1, "PNG")) {
        return QStringLiteral("image/png");
    }
    if (n >= 12 && matches(0, "RIFF") && matches(8, "WEBP")) {
        return QStringLiteral("image/webp");
    }
    if (n >= 12 && matches(0, "RIFF") && matches(8, "WAVE")) {
        return QStringLiteral("audio/wav");
    }
    if (n >= 12 && matches(4, "ftyp")) {
        return matches(8, "M4A ") || matches(8, "m4a ") ? QStringLiteral("audio/mp4")
                                                        : QStringLiteral("video/mp4");
    }
    if (isId3Tag(bytes) || startsWithMpegFrames(bytes)) {
        return QStringLiteral("audio/mpeg");
    }
    if (matches(0, "fLaC")) {
        return QStringLiteral("audio/flac");
    }
    if (matches(0, "OggS")) {
        return QStringLiteral("audio/ogg");
    }
    return std::nullopt;
}

std::optional<QString> multipartBoundary(const QString& contentType) {
    const QStringList pieces = contentType.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString piece = trimSpacesAndTabs(pieces[i]);
        if (!piece.toLower().startsWith(QLatin1String("boundary="))) {
            continue;
        }
        QString value = piece.mid(9);
        if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::pair<QByteArray, QString>> firstMediaPart(const QByteArray& body,
                                                             const QString& boundary) {
    const QByteArray delimiter = "--" + boundary.toUtf8();
    const QByteArray closing = "\r\n" + delimiter;
    qsizetype searchFrom = 0;
    for (;;) {
        const qsizetype found = body.indexOf(delimiter, searchFrom);
        if (found < 0) {
            return std::nullopt;
        }
        const qsizetype after = found + delimiter.size();
        qsizetype headersStart = after;
        if (body.size() - after >= 2) {
            const QByteArray next = body.mid(after, 2);
            if (next == "--") {
                return std::nullopt;
            }
            if (next == "\r\n") {
                headersStart = after + 2;
            }
        }
        QString declared;
        bool hadTypeLine = false;
        qsizetype bodyStart = headersStart;
        for (qsizetype line = headersStart;;) {
            const qsizetype crlf = body.indexOf("\r\n", line);
            if (crlf < 0) {
                bodyStart = line; // headers never ended: the rest is the part
                break;
            }
            if (crlf == line) {
                bodyStart = crlf + 2;
                break;
            }
            const QByteArray raw = body.mid(line, crlf - line);
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = utf8.decode(raw);
            if (!utf8.hasError() && text.toLower().startsWith(QLatin1String("content-type:"))) {
                declared = trimSpacesAndTabs(trimSpacesAndTabs(text.mid(13)).section(QLatin1Char(';'), 0, 0))
                               .toLower();
                hadTypeLine = true;
            }
            line = crlf + 2;
        }
        const qsizetype end = body.indexOf(closing, bodyStart);
        if (end < 0) {
            searchFrom = after;
            continue;
        }
        const QByteArray part = body.mid(bodyStart, end - bodyStart);
        const QString sniffed = sniffMediaType(part).value_or(QString());
        if (isMediaType(declared)) {
            return std::make_pair(part, declared);
        }
        if (isMediaType(sniffed)) {
            return std::make_pair(part, hadTypeLine ? declared : sniffed);
        }
        searchFrom = end;
    }
}

QImage mediaThumbnail(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    if (w <= 480) {
        return image;
    }
    const int height = std::max(1, static_cast<int>(static_cast<qint64>(h) * 480 / w));
    return image.scaled(480, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

MediaKind classifyResponseMedia(const QMap<QString, QString>& headers, const QByteArray& body) {
    if (body.isEmpty()) {
        return MediaKind::none();
    }
    return classifyWholeBody(headers, body, true);
}

MediaKind classifyRequestMedia(const QMap<QString, QString>& headers, const QByteArray& body) {
    const QString base = contentBaseType(headers);
    if (base.startsWith(QLatin1String("multipart/form-data"))) {
        const QString raw =
            BodyPreview::headerValue(headers, QStringLiteral("content-type")).value_or(QString());
        if (auto boundary = multipartBoundary(raw)) {
            if (auto part = firstMediaPart(body, *boundary)) {
                const auto& [bytes, type] = *part;
                const QString partSniffed = sniffMediaType(bytes).value_or(QString());
                if (type.startsWith(QLatin1String("image/")) ||
                    partSniffed.startsWith(QLatin1String("image/"))) {
                    if (auto image = decodeImage(bytes)) {
                        return *image;
                    }
                }
                // The player picks its decoder from this type, so a generic declared type gives way to the
                // sniffed one.
                if (isAvType(type)) {
                    return MediaKind::av(type);
                }
                if (isAvType(partSniffed)) {
                    return MediaKind::av(partSniffed);
                }
            }
        }
    }
    return classifyWholeBody(headers, body, false);
}

void classifyMediaAsync(std::function<MediaKind()> classify, QObject* context,
                        std::function<void(const MediaKind&)> done) {
    Platform::runThenOnMain<MediaKind>(context, std::move(classify),
                                       [done = std::move(done)](MediaKind result) { done(result); });
}

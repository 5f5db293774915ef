#include "BodyPreview/MediaSniffing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray mp4() {
    return QByteArray("\x00\x00\x00\x18"
                      "ftypisom\x00\x00\x02\x00isomiso2",
                      24);
}

TEST(MediaSniffing, SignatureTable) {
    struct Case {
        QByteArray bytes;
        std::optional<QString> type;
    } cases[] = {
        {QByteArray("\xff\xd8\xff", 3), std::nullopt},
        {QByteArray("\xff\xd8\xff\xe0", 4), "image/jpeg"},
        {QByteArray("BM\x00\x00", 4), "image/bmp"},
        {QByteArray("GIF89a"), "image/gif"},
        {png(2, 2), "image/png"},
        {QByteArray("RIFF\x00\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
        {QByteArray("RIFF\x00\x00\x00\x00WAVEfmt ", 16), "audio/wav"},
        {QByteArray("RIFF\x00\x00\x00\x00"
                    "AVI LIST",
                    16),
         std::nullopt},
        {QByteArray("\x00\x00\x00\x20"
                    "ftypM4A \x00\x00",
                    14),
         "audio/mp4"},
        {mp4(), "video/mp4"},
        {QByteArray("\x00\x00\x00\x20"
                    "ftyp\xff\xfe\xfd\xfc",
                    12),
         "video/mp4"},
        {QByteArray("fLaC"), "audio/flac"},
        {QByteArray("OggS"), "audio/ogg"},
        {QByteArray("text"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniffMediaType(c.bytes), c.type) << c.bytes.toHex().toStdString();
    }
}

// Frames of an MPEG audio stream: each a four-byte header followed by silence up to the frame's length.
QByteArray mpegFrames(const char* header, int frameLength, int frames) {
    QByteArray bytes;
    for (int i = 0; i < frames; ++i) {
        QByteArray frame(frameLength, '\0');
        frame.replace(0, 4, QByteArray(header, 4));
        bytes += frame;
    }
    return bytes;
}

QByteArray utf16le(const QString& text) {
    return QByteArray("\xff\xfe", 2) +
           QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

TEST(MediaSniffing, AudioNeedsFramesOrATag) {
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
    const char* const layer3 = "\xff\xfb\x90\x00";
    // MPEG-2 Layer III, 64 kbit/s, 22.05 kHz: 208-byte frames.
    const char* const mpeg2 = "\xff\xf3\x80\x00";
    const QString words = QStringLiteral("Hello, this is a plain note saved as UTF-16 with its byte-order mark.");
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> type;
    } cases[] = {
        {"two MPEG-1 Layer III frames", mpegFrames(layer3, 417, 2), "audio/mpeg"},
        {"one whole frame", mpegFrames(layer3, 417, 1), "audio/mpeg"},
        {"frame cut short", mpegFrames(layer3, 417, 1).left(300), std::nullopt},
        {"header alone", QByteArray(layer3, 4), std::nullopt},
        {"MPEG-2 Layer III frames", mpegFrames(mpeg2, 208, 3), "audio/mpeg"},
        {"junk where the second frame starts", mpegFrames(layer3, 417, 1) + QByteArray(417, 'x'), std::nullopt},
        {"reserved version", mpegFrames("\xff\xeb\x90\x00", 417, 2), std::nullopt},
        {"reserved layer", mpegFrames("\xff\xf9\x90\x00", 417, 2), std::nullopt},
        {"bad bitrate index", mpegFrames("\xff\xfb\xf0\x00", 417, 2), std::nullopt},
        {"reserved sample rate", mpegFrames("\xff\xfb\x9c\x00", 417, 2), std::nullopt},
        {"UTF-16LE text with its byte-order mark", utf16le(words), std::nullopt},
        {"long UTF-16LE text", utf16le(words.repeated(40)), std::nullopt},
        {"ID3v2 tag", QByteArray("ID3\x04\x00\x00\x00\x00\x02\x01", 10) + QByteArray(257, '\0'), "audio/mpeg"},
        {"text that begins with ID3", QByteArray("ID3 tags hold the title and the artist."), std::nullopt},
        {"ID3 with a size byte over 7 bits", QByteArray("ID3\x04\x00\x00\x00\x80\x00\x00", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniffMediaType(c.bytes), c.type) << c.name;
    }

    // Served as text, it stays text: the preview offers no player.
    EXPECT_EQ(classifyResponseMedia({{"Content-Type", "text/plain"}}, utf16le(words)).kind,
              MediaKind::Kind::None);
    EXPECT_EQ(classifyResponseMedia({{"Content-Type", "text/plain"}}, mpegFrames(layer3, 417, 2)).kind,
              MediaKind::Kind::Av);
}

TEST(MediaSniffing, BaseTypeAndBoundary) {
    EXPECT_EQ(contentBaseType({{"Content-Type", "Image/PNG; q=1"}}), "image/png");
    EXPECT_EQ(contentBaseType({{"CONTENT-TYPE", " video/mp4 "}}), "video/mp4");
    EXPECT_EQ(contentBaseType({{"content-type", "a/b"}, {"Content-Type", "c/d"}}), "a/b");
    EXPECT_EQ(contentBaseType({}), "");
    EXPECT_EQ(multipartBoundary("multipart/form-data; Boundary=\"abc\""), "abc");
    EXPECT_EQ(multipartBoundary("multipart/form-data;boundary=XyZ;charset=utf-8"), "XyZ");
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\""), "");
    EXPECT_FALSE(multipartBoundary("multipart/form-data").has_value());
}

QByteArray multipart(const QList<std::pair<QByteArray, QByteArray>>& parts) {
    QByteArray body;
    for (const auto& [headers, content] : parts) {
        body += "--XyZ\r\n" + headers + "\r\n" + content + "\r\n";
    }
    return body + "--XyZ--\r\n";
}

const QMap<QString, QString> kMultipartHeaders = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};

TEST(MediaSniffing, FirstMediaPartOfMultipart) {
    const QByteArray image = png(3, 2);
    const QByteArray twoParts =
        multipart({{"Content-Disposition: form-data; name=\"title\"\r\n", "hello"},
                   {"Content-Disposition: form-data; name=\"f\"; filename=\"a.png\"\r\n"
                    "Content-Type: Image/PNG; x=1\r\n",
                    image}});
    const auto part = firstMediaPart(twoParts, "XyZ");
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->first, image);
    EXPECT_EQ(part->second, "image/png");

    EXPECT_FALSE(firstMediaPart("--XyZ--\r\n", "XyZ").has_value());
    EXPECT_FALSE(firstMediaPart(multipart({{"Content-Type: text/plain\r\n", "words"}}), "XyZ").has_value());

    const MediaKind kind = classifyRequestMedia(kMultipartHeaders, twoParts);
    EXPECT_EQ(kind.kind, MediaKind::Kind::Image);
    EXPECT_EQ(kind.originalSize, QSize(3, 2));
}

TEST(MediaSniffing, RequestClassification) {
    struct Case {
        const char* name;
        QMap<QString, QString> headers;
        QByteArray body;
        MediaKind::Kind kind;
        QString contentType;
    } cases[] = {
        {"octet-stream part with PNG bytes", kMultipartHeaders,
         multipart({{"Content-Type: application/octet-stream\r\n", png(4, 4)}}), MediaKind::Kind::Image, ""},
        {"octet-stream part with MP4 bytes plays as MP4", kMultipartHeaders,
         multipart({{"Content-Type: application/octet-stream\r\n", mp4()}}), MediaKind::Kind::Av,
         "video/mp4"},
        {"empty content-type line", kMultipartHeaders, multipart({{"Content-Type:\r\n", mp4()}}),
         MediaKind::Kind::Av, "video/mp4"},
        {"declared audio part", kMultipartHeaders, multipart({{"Content-Type: audio/ogg\r\n", "OggS...."}}),
         MediaKind::Kind::Av, "audio/ogg"},
        {"multipart without a boundary",
         {{"Content-Type", "multipart/form-data"}},
         "a=1&b=2",
         MediaKind::Kind::None,
         ""},
        {"whole body MP4",
         {{"Content-Type", "application/octet-stream"}},
         mp4(),
         MediaKind::Kind::Av,
         "video/mp4"},
        {"declared PNG that does not decode",
         {{"Content-Type", "image/png"}},
         "\x89PNG broken",
         MediaKind::Kind::None,
         ""},
        {"JSON", {{"Content-Type", "application/json"}}, "{}", MediaKind::Kind::None, ""},
    };
    for (const auto& c : cases) {
        const MediaKind kind = classifyRequestMedia(c.headers, c.body);
        EXPECT_EQ(kind.kind, c.kind) << c.name;
        EXPECT_EQ(kind.contentType, c.contentType) << c.name;
    }
}

TEST(MediaSniffing, ResponseClassificationAndThumbnail) {
    const MediaKind mismatched =
        classifyResponseMedia({{"Content-Type", "application/octet-stream"}}, png(10, 5));
    EXPECT_EQ(mismatched.kind, MediaKind::Kind::Image);
    EXPECT_TRUE(mismatched.mismatch);

    const MediaKind wide = classifyResponseMedia({{"Content-Type", "image/jpeg"}}, jpeg(1000, 500));
    EXPECT_EQ(wide.kind, MediaKind::Kind::Image);
    EXPECT_FALSE(wide.mismatch);
    EXPECT_EQ(wide.originalSize, QSize(1000, 500));
    EXPECT_EQ(wide.thumbnail.size(), QSize(480, 240));

    EXPECT_EQ(classifyResponseMedia({{"Content-Type", "image/png"}}, {}).kind, MediaKind::Kind::None);
    const MediaKind audio = classifyResponseMedia({{"Content-Type", "Audio/MPEG"}}, "not really mp3");
    EXPECT_EQ(audio.kind, MediaKind::Kind::Av);
    EXPECT_EQ(audio.contentType, "audio/mpeg");
}

TEST(MediaSniffing, AsyncClassificationAnswersOnTheMainThread) {
    auto context = std::make_unique<QObject>();
    bool delivered = false;
    MediaKind result;
    QThread* answeredOn = nullptr;
    const QByteArray body = png(600, 300);
    classifyMediaAsync(
        [body] {
            return classifyResponseMedia({{"Content-Type", "image/png"}}, body);
        },
        context.get(),
        [&](const MediaKind& kind) {
            result = kind;
            answeredOn = QThread::currentThread();
            delivered = true;
        });
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 30000);
    EXPECT_EQ(result.kind, MediaKind::Kind::Image);
    EXPECT_EQ(result.thumbnail.size(), QSize(480, 240));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

} // namespace

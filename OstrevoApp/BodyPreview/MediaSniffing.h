#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QObject;

// What a body preview shows for a body: an image thumbnail, a player, or the ordinary text display.
struct MediaKind {
    enum class Kind { Image, Av, Unknown, None };
    Kind kind = Kind::Unknown; // Unknown: not classified yet
    QImage thumbnail;          // Image: at most 480 wide
    QSize originalSize;        // Image: the decoded image's own size
    bool mismatch = false;     // Image (response side): recognised by its bytes, declared type not image/
    QString contentType;       // Av: the media type handed to the player

    static MediaKind none() { return {Kind::None, {}, {}, false, {}}; }
    static MediaKind av(const QString& type) { return {Kind::Av, {}, {}, false, type}; }
};

// Lower-cased media type without parameters, from "content-type" (any letter case); "" when absent.
QString contentBaseType(const QMap<QString, QString>& headers);
// Image, audio and video formats recognised by their first bytes.
std::optional<QString> sniffMediaType(const QByteArray& bytes);
// The boundary parameter of a multipart content type, case kept, quotes removed.
std::optional<QString> multipartBoundary(const QString& contentType);
// The first image, audio or video part of a multipart body: its bytes and its (declared or sniffed) type.
std::optional<std::pair<QByteArray, QString>> firstMediaPart(const QByteArray& body, const QString& boundary);
// The decoded image itself, or scaled to 480 wide when it is wider.
QImage mediaThumbnail(const QImage& image);

// Whole-body classification of a response (an empty body is none); decodes images, so not for the UI thread.
MediaKind classifyResponseMedia(const QMap<QString, QString>& headers, const QByteArray& body);
// Request classification: the first media part of multipart/form-data, else the whole body. Never Unknown.
MediaKind classifyRequestMedia(const QMap<QString, QString>& headers, const QByteArray& body);

// Runs a classification on the global thread pool; `done` runs on the main thread while `context` lives.
void classifyMediaAsync(std::function<MediaKind()> classify, QObject* context,
                        std::function<void(const MediaKind&)> done);

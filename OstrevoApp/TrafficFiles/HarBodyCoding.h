#pragma once

#include "Traffic/TrafficEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

// A response body as HAR 1.2 holds it: decoded of its Content-Encoding, as text when it is UTF-8 text and
// as Base64 otherwise, with the bytes the coding saved.
struct HarBodyContent {
    qint64 size = 0;                   // bytes of the decoded body
    std::optional<qint64> compression; // decoded bytes minus stored bytes, when a coding saved some
    std::optional<QString> text;       // absent for an empty body
    std::optional<QString> encoding;   // "base64" when the text is Base64
};

HarBodyContent harBodyContent(const QByteArray& body, const HeaderMap& headers);

// What a HAR response says of its body besides the text.
struct HarBodySizes {
    std::optional<qint64> compression; // content "compression"
    std::optional<qint64> bodySize;    // response "bodySize"
};

// The stored form of a body read from a HAR file. Files hold either the decoded body (HAR 1.2, browsers,
// this program's export) or the coded bytes (older exports); a decoded one is coded again with the
// Content-Encoding its headers declare, so body and headers agree as they did when captured. Bytes that
// never decoded (a capture cut short) are written as received, without "compression" and with a bodySize of
// their own length, and stay as they are.
QByteArray storedBodyFromHar(const QByteArray& bytes, const HeaderMap& headers, const HarBodySizes& sizes);

// The body coded with a Content-Encoding value ("gzip", "deflate", "br", "identity", stacked codings applied
// left to right); nullopt when a coding is unknown.
std::optional<QByteArray> encodeContentEncoding(const QString& encoding, const QByteArray& body);

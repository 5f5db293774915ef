#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// The one text a body pane shows, and how to present it.
struct FormattedBody {
    QString text;
    bool isJson = false;   // the JSON branch was taken (pretty-printed or not)
    bool isBinary = false; // a FlatBuffers summary or a labelled hex dump
};

// Body bytes with the same message's headers and status code to display text: chunked transfer coding,
// gzip/deflate/br content coding, gRPC and protobuf dumps, character sets, pretty JSON, binary placeholders.
// Pure and re-entrant; decompression can be heavy, so views use formatBodyForDisplayAsync.
FormattedBody formatBodyForDisplay(const QByteArray& body, const QMap<QString, QString>& headers,
                                   std::optional<int> statusCode);

// Formats on the global thread pool and hands the result to `done` on the main thread, unless `context`
// (a main-thread object) is gone by then.
void formatBodyForDisplayAsync(const QByteArray& body, const QMap<QString, QString>& headers,
                               std::optional<int> statusCode, QObject* context,
                               std::function<void(const FormattedBody&)> done);

// The formatter's building blocks, for views that show raw bytes.
QString hexDump(const QByteArray& bytes);
bool looksChunked(const QByteArray& body);
std::optional<QByteArray> decodeChunkedBody(const QByteArray& body);
std::optional<QByteArray> gunzipBody(const QByteArray& body);
// DEFLATE, zlib-wrapped or raw.
std::optional<QByteArray> inflateBody(const QByteArray& body);
std::optional<QString> dumpProtobufWireFormat(const QByteArray& bytes);

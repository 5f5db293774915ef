#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The core's rendering of a gRPC message body; nothing when the message is not gRPC or the core cannot read
// the framing (the preview then shows the body as text, JSON or binary). Main thread, synchronous.
std::optional<QString> decodeGrpcText(const QMap<QString, QString>& headers, const QByteArray& body);

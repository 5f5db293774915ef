#include "BodyPreview/GrpcBodyText.h"

#include "BodyPreview/BodyHeaders.h"
#include "CoreClient/CoreString.h"

#include "ostrevo_core.h"

std::optional<QString> decodeGrpcText(const QMap<QString, QString>& headers, const QByteArray& body) {
    const QString contentType =
        BodyPreview::headerValue(headers, QStringLiteral("content-type")).value_or(QString());
    if (!contentType.toLower().startsWith(QLatin1String("application/grpc"))) {
        return std::nullopt;
    }
    if (body.isEmpty()) {
        return QStringLiteral("(empty gRPC body)");
    }
    // The value goes over exactly as stored: the core reads parameters such as the grpc-web-text suffix.
    const QByteArray type = contentType.toUtf8();
    return takeCoreText(ostrevo_decode_grpc(type.constData(),
                                            reinterpret_cast<const uint8_t*>(body.constData()),
                                            static_cast<size_t>(body.size())));
}

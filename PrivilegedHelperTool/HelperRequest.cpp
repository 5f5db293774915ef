#include "HelperRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

std::optional<HelperRequest> HelperRequest::decode(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue operation = object.value(QLatin1String("operation"));
    const QJsonValue privileged = object.value(QLatin1String("privileged"));
    if (!operation.isString() || !privileged.isBool()) {
        return std::nullopt;
    }
    HelperRequest request;
    request.privileged = privileged.toBool();
    if (operation.toString() == QLatin1String("probe")) {
        if (object.size() != 2) {
            return std::nullopt;
        }
        request.operation = Operation::probe;
        return request;
    }
    if (operation.toString() != QLatin1String("enableProxy") || object.size() != 3) {
        return std::nullopt;
    }
    const QJsonValue services = object.value(QLatin1String("services"));
    if (!services.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& service : services.toArray()) {
        if (!service.isString()) {
            return std::nullopt;
        }
        request.services << service.toString();
    }
    request.operation = Operation::enableProxy;
    return request;
}

QByteArray HelperRequest::replyBody(bool ok, const QString& output) {
    QJsonObject reply;
    reply.insert(QLatin1String("status"), ok ? QStringLiteral("ok") : QStringLiteral("refused"));
    reply.insert(QLatin1String("output"), output);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray HelperRequest::frame(const QByteArray& body) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), bytes.data());
    return bytes + body;
}

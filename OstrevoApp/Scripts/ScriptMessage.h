#pragma once

#include <QMap>
#include <QString>

#include <optional>
#include <string>

struct JSRequest {
    QString url;
    QString method;
    QMap<QString, QString> headers;
    QString body;
};

struct JSResponse {
    qint64 statusCode = 0;
    QMap<QString, QString> headers;
    QString body;
};

// The JSON the core's script hooks pass in and take back: {url, method, headers, body} for a request,
// {statusCode, headers, body} for a response. Reading is strict: a missing or mistyped key gives nothing.
class ScriptMessage {
public:
    static std::optional<JSRequest> readRequest(const QString& json);
    static std::optional<JSResponse> readResponse(const QString& json);
    static std::string writeRequest(const JSRequest& request);
    static std::string writeResponse(const JSResponse& response);
};

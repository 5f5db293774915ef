#include "ApiClient/Execution/PostmanBuildPayload.h"

#include "CoreClient/CoreString.h"

#include "ostrevo_core.h"

#include <QStringDecoder>

using nlohmann::json;

json PostmanBuildPayload::toJson() const {
    return json{{"method", method.toStdString()}, {"url", url.toStdString()},
                {"query", rowsToJson(query)},     {"headers", rowsToJson(headers)},
                {"body", body.toStdString()},     {"bodyType", bodyType.toStdString()}};
}

std::optional<PostmanBuildPayload> PostmanBuildPayload::fromJson(const json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"method", "url", "body", "bodyType"}) {
        if (!value.contains(key) || !value[key].is_string()) {
            return std::nullopt;
        }
    }
    for (const char* key : {"query", "headers"}) {
        if (!value.contains(key) || !value[key].is_array()) {
            return std::nullopt;
        }
    }
    PostmanBuildPayload payload;
    payload.method = QString::fromStdString(value["method"].get<std::string>());
    payload.url = QString::fromStdString(value["url"].get<std::string>());
    payload.body = QString::fromStdString(value["body"].get<std::string>());
    payload.bodyType = QString::fromStdString(value["bodyType"].get<std::string>());
    for (const char* key : {"query", "headers"}) {
        QList<KVRow>& rows = std::string(key) == "query" ? payload.query : payload.headers;
        for (const json& row : value[key]) {
            const auto parsed = KVRow::fromJson(row);
            if (!parsed) {
                return std::nullopt;
            }
            rows.append(*parsed);
        }
    }
    return payload;
}

std::optional<PostmanBuildErrorEnvelope> PostmanBuildErrorEnvelope::fromJson(const json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto it = value.find("error");
    if (it == value.end() || !it->is_string()) {
        return std::nullopt;
    }
    return PostmanBuildErrorEnvelope{QString::fromStdString(it->get<std::string>())};
}

std::variant<HttpRequest, QString> PostmanBuildPayload::build(const PostmanBuildPayload& payload) {
    std::string text;
    try {
        text = payload.toJson().dump();
    } catch (const json::exception&) {
        return QStringLiteral("Failed to prepare request payload");
    }
    return classifyReply(takeCoreString(ostrevo_postman_build_request(text.c_str())));
}

std::variant<HttpRequest, QString>
PostmanBuildPayload::classifyReply(const std::optional<QByteArray>& reply) {
    if (!reply) {
        return QStringLiteral("Failed to build request");
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(*reply); // decoding happens on conversion
    if (reply->isEmpty() || utf8.hasError()) {
        return QStringLiteral("Failed to decode request");
    }
    const json parsed = json::parse(reply->toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        return QStringLiteral("Failed to parse built request");
    }
    if (const auto envelope = PostmanBuildErrorEnvelope::fromJson(parsed)) {
        return envelope->error;
    }
    if (const auto request = HttpRequest::fromJson(parsed)) {
        return *request;
    }
    return QStringLiteral("Failed to parse built request");
}

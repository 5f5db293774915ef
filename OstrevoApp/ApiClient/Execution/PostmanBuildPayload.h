#pragma once

#include "ApiClient/Model/KVRow.h"
#include "Traffic/TrafficEntry.h"

#include <nlohmann/json.hpp>

#include <variant>

// What the core's request builder receives for one Send.
struct PostmanBuildPayload {
    QString method;
    QString url;
    QList<KVRow> query;
    QList<KVRow> headers;
    QString body;
    QString bodyType;

    nlohmann::json toJson() const;
    static std::optional<PostmanBuildPayload> fromJson(const nlohmann::json& value);
    bool operator==(const PostmanBuildPayload& other) const = default;

    // One call of the core's builder: the built request, or the text the tab shows.
    static std::variant<HttpRequest, QString> build(const PostmanBuildPayload& payload);
    // The builder's reply (absent: NULL) to a request or that text.
    static std::variant<HttpRequest, QString> classifyReply(const std::optional<QByteArray>& reply);
};

// The builder's failure reply.
struct PostmanBuildErrorEnvelope {
    QString error;
    static std::optional<PostmanBuildErrorEnvelope> fromJson(const nlohmann::json& value);
};

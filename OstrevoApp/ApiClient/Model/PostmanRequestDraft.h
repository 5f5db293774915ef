#pragma once

#include "ApiClient/Model/ApiClientEnums.h"
#include "ApiClient/Model/KVRow.h"

#include <map>

// One saved request of the collections sidebar.
struct PostmanRequestDraft {
    QUuid id;
    QString name;
    QString method;
    QString url;
    QString folderHost;
    QList<KVRow> query;
    QList<KVRow> headers;
    QString body;
    RequestBodyType bodyType = RequestBodyType::json;
    double updatedAt = 0; // seconds since 2001-01-01 UTC
    AuthType authType = AuthType::none;
    std::map<QString, QString> authConfig;
    QString preRequestScript;
    QString testScript;

    // Identity text for merging (folder, method, url, body, kinds, rows, auth); parts are escaped.
    QString fingerprint() const;

    nlohmann::json toJson() const;
    static PostmanRequestDraft read(const nlohmann::json& value); // throws ApiClientJson::ReadError
    static std::optional<PostmanRequestDraft> fromJson(const nlohmann::json& value);
    static std::optional<QList<PostmanRequestDraft>> listFromJson(const nlohmann::json& value);
    static nlohmann::json listToJson(const QList<PostmanRequestDraft>& list);

    bool operator==(const PostmanRequestDraft& other) const = default;
};

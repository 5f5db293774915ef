#pragma once

#include "ApiClient/Model/PostmanTabState.h"

// The stored form of one tab.
struct PostmanTabSnapshot {
    QUuid id;
    QString title;
    QString method;
    QString url;
    QList<KVRow> query;
    QList<KVRow> headers;
    QString body;
    RequestBodyType bodyType = RequestBodyType::json;
    qint64 selectedReqTab = 0;
    qint64 selectedRespTab = 0;
    std::optional<AuthType> authType;
    std::optional<std::map<QString, QString>> authConfig;
    std::optional<QString> preRequestScript;
    std::optional<QString> testScript;
    std::optional<QString> collectionScopeKey;
    // The saved request the tab belongs to; an extra key that other readers ignore.
    std::optional<QUuid> savedRequestID;

    static PostmanTabSnapshot fromTab(const PostmanTabState& tab);
    PostmanTabRef restore() const;

    nlohmann::json toJson() const;
    static PostmanTabSnapshot read(const nlohmann::json& value); // throws ApiClientJson::ReadError

    bool operator==(const PostmanTabSnapshot& other) const = default;
};

// The stored tab session: every open tab and the selected one.
struct TabSessionSnapshot {
    QList<PostmanTabSnapshot> tabs;
    std::optional<QUuid> selectedTabID;

    QByteArray encode() const;
    static std::optional<TabSessionSnapshot> decode(const QByteArray& data);

    bool operator==(const TabSessionSnapshot& other) const = default;
};

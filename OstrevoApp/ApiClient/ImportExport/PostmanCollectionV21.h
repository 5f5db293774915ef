#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The collection document of a ".postman_collection.json" file. Absent optional fields are left out of
// the JSON; read() is the strict mirror of toJson() and throws ApiClientJson::ReadError.
struct PostmanCollectionV21 {
    static inline const QString schemaURL =
        QStringLiteral("https://schema.getpostman.com/json/collection/v2.1.0/collection.json");

    struct Info {
        QString postmanID;
        QString name;
        QString schema;
    };

    // Header and QueryParam share one shape but stay distinct types.
    struct Header {
        QString key;
        QString value;
        std::optional<bool> disabled;
    };

    struct QueryParam {
        QString key;
        QString value;
        std::optional<bool> disabled;
    };

    struct Body {
        QString mode;
        std::optional<QString> raw;
        std::optional<QList<QueryParam>> urlencoded;
    };

    // port and hash are kept because runners rebuild the URL from its parts, not from raw.
    struct URLValue {
        QString raw;
        std::optional<QString> protocolValue;
        std::optional<QStringList> host;
        std::optional<QString> port;
        std::optional<QStringList> path;
        std::optional<QList<QueryParam>> query;
        std::optional<QString> hash;
    };

    struct Auth {
        struct AuthParam {
            QString key;
            QString value;
        };
        QString type;
        std::optional<QList<AuthParam>> bearer;
        std::optional<QList<AuthParam>> basic;
        std::optional<QList<AuthParam>> apikey;
    };

    struct Script {
        QString type;
        QStringList exec;
    };

    struct Event {
        QString listen;
        Script script;
    };

    struct Request {
        QString method;
        QList<Header> header;
        std::optional<Body> body;
        URLValue url;
        std::optional<Auth> auth;
    };

    struct Item {
        QString name;
        std::optional<QList<Item>> item;
        std::optional<Request> request;
        std::optional<QList<Event>> event;
        std::optional<QStringList> response;
    };

    struct Variable {
        QString key;
        QString value;
        std::optional<QString> type;
        std::optional<bool> disabled;
    };

    Info info;
    QList<Item> item;
    std::optional<QList<Variable>> variable;

    nlohmann::json toJson() const;
    static PostmanCollectionV21 read(const nlohmann::json& value);
    // Pretty-printed, keys sorted at every depth, "/" written "\/".
    QByteArray fileText() const;
    // The same file form for any document root (the environment files use it too).
    static QByteArray documentText(const nlohmann::json& root);
};

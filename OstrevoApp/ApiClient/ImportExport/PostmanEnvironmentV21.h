#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// The environment document of a ".postman_environment.json" file; read() throws ApiClientJson::ReadError.
struct PostmanEnvironmentV21 {
    struct Value {
        QString key;
        QString value;
        QString type;
        bool enabled = true;
    };

    QString id;
    QString name;
    QList<Value> values;
    QString postmanVariableScope;
    QString postmanExportedAt;
    QString postmanExportedUsing;

    nlohmann::json toJson() const;
    static PostmanEnvironmentV21 read(const nlohmann::json& value);
    QByteArray fileText() const;
};

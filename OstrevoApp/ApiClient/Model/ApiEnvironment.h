#pragma once

#include "ApiClient/Model/EnvVariable.h"

#include <QMap>

// A named set of variables, optionally tied to one collection.
struct ApiEnvironment {
    QUuid id = QUuid::createUuid();
    QString name;
    QList<EnvVariable> variables;
    std::optional<QString> collectionScopeKey;

    // Enabled variables with a non-empty key; the first of a repeated key wins.
    QMap<QString, QString> enabledVariableValues() const;

    nlohmann::json toJson() const;
    static ApiEnvironment read(const nlohmann::json& value); // throws ApiClientJson::ReadError
    static std::optional<QList<ApiEnvironment>> listFromJson(const nlohmann::json& value);
    static nlohmann::json listToJson(const QList<ApiEnvironment>& list);

    bool operator==(const ApiEnvironment& other) const = default;
};

// The same map for any list of variables (the globals).
QMap<QString, QString> enabledVariableValues(const QList<EnvVariable>& variables);

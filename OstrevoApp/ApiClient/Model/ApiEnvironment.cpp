#include "ApiClient/Model/ApiEnvironment.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

QMap<QString, QString> enabledVariableValues(const QList<EnvVariable>& variables) {
    QMap<QString, QString> out;
    for (const EnvVariable& v : variables) {
        if (!v.isEnabled || v.key.isEmpty() || out.contains(v.key))
            continue;
        out.insert(v.key, v.value);
    }
    return out;
}

QMap<QString, QString> ApiEnvironment::enabledVariableValues() const {
    return ::enabledVariableValues(variables);
}

json ApiEnvironment::toJson() const {
    json out{{"id", ApiClientJson::uuidText(id).toStdString()},
             {"name", name.toStdString()},
             {"variables", EnvVariable::listToJson(variables)}};
    if (collectionScopeKey)
        out["collectionScopeKey"] = collectionScopeKey->toStdString();
    return out;
}

ApiEnvironment ApiEnvironment::read(const json& value) {
    ApiClientJson::requireObject(value);
    ApiEnvironment env;
    env.id = ApiClientJson::requireUuid(value, "id");
    env.name = ApiClientJson::requireString(value, "name");
    env.variables.clear();
    for (const json& v : ApiClientJson::requireArray(value, "variables"))
        env.variables.append(EnvVariable::read(v));
    env.collectionScopeKey = ApiClientJson::optionalString(value, "collectionScopeKey");
    return env;
}

std::optional<QList<ApiEnvironment>> ApiEnvironment::listFromJson(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    try {
        QList<ApiEnvironment> out;
        for (const json& e : value)
            out.append(read(e));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json ApiEnvironment::listToJson(const QList<ApiEnvironment>& list) {
    json out = json::array();
    for (const ApiEnvironment& e : list)
        out.push_back(e.toJson());
    return out;
}

#include "ApiClient/Model/EnvVariable.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

json EnvVariable::toJson() const {
    return json{{"id", ApiClientJson::uuidText(id).toStdString()},
                {"key", key.toStdString()},
                {"value", value.toStdString()},
                {"isEnabled", isEnabled},
                {"isSecret", isSecret}};
}

EnvVariable EnvVariable::read(const json& value) {
    ApiClientJson::requireObject(value);
    EnvVariable v;
    v.id = ApiClientJson::requireUuid(value, "id");
    v.key = ApiClientJson::requireString(value, "key");
    v.value = ApiClientJson::requireString(value, "value");
    v.isEnabled = ApiClientJson::requireBool(value, "isEnabled");
    v.isSecret = ApiClientJson::requireBool(value, "isSecret");
    return v;
}

std::optional<QList<EnvVariable>> EnvVariable::listFromJson(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    try {
        QList<EnvVariable> out;
        for (const json& e : value)
            out.append(read(e));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json EnvVariable::listToJson(const QList<EnvVariable>& list) {
    json out = json::array();
    for (const EnvVariable& v : list)
        out.push_back(v.toJson());
    return out;
}

#include "ApiClient/ImportExport/PostmanEnvironmentV21.h"

#include "ApiClient/ImportExport/PostmanCollectionV21.h"
#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;
using namespace ApiClientJson;

json PostmanEnvironmentV21::toJson() const {
    json list = json::array();
    for (const auto& v : values) {
        list.push_back({{"key", v.key.toStdString()},
                        {"value", v.value.toStdString()},
                        {"type", v.type.toStdString()},
                        {"enabled", v.enabled}});
    }
    return {{"id", id.toStdString()},
            {"name", name.toStdString()},
            {"values", list},
            {"_postman_variable_scope", postmanVariableScope.toStdString()},
            {"_postman_exported_at", postmanExportedAt.toStdString()},
            {"_postman_exported_using", postmanExportedUsing.toStdString()}};
}

PostmanEnvironmentV21 PostmanEnvironmentV21::read(const json& value) {
    requireObject(value);
    PostmanEnvironmentV21 doc;
    doc.id = requireString(value, "id");
    doc.name = requireString(value, "name");
    for (const auto& element : requireArray(value, "values")) {
        requireObject(element);
        doc.values.append(Value{requireString(element, "key"), requireString(element, "value"),
                                requireString(element, "type"), requireBool(element, "enabled")});
    }
    doc.postmanVariableScope = requireString(value, "_postman_variable_scope");
    doc.postmanExportedAt = requireString(value, "_postman_exported_at");
    doc.postmanExportedUsing = requireString(value, "_postman_exported_using");
    return doc;
}

QByteArray PostmanEnvironmentV21::fileText() const {
    return PostmanCollectionV21::documentText(toJson());
}

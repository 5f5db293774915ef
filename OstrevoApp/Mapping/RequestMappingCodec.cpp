#include "Mapping/RequestMappingCodec.h"

#include "Platform/Json.h"

#include <QDateTime>

using nlohmann::json;
using nlohmann::ordered_json;
using Platform::JsonObjectReader;

const RequestMappingCodec::CreatedAt RequestMappingCodec::referenceSeconds{
    [](double seconds) { return ordered_json(seconds); },
    [](const JsonObjectReader& r, const char* key) {
        const json* value = r.member(key);
        if (!value) {
            return Platform::Json::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
        }
        if (!value->is_number()) {
            JsonObjectReader::fail(r.pathOf(key), QStringLiteral("expected a number"));
        }
        return value->get<double>();
    }};

ordered_json RequestMappingCodec::toJson(const RequestMapping& mapping, const CreatedAt& createdAt) {
    ordered_json out = ordered_json::object();
    out["id"] = mapping.id.toStdString();
    out["name"] = mapping.name.toStdString();
    out["method"] = mapping.method.toStdString();
    out["url"] = mapping.url.toStdString();
    out["path"] = mapping.path.toStdString();
    out["host"] = mapping.host.toStdString();
    out["matchMode"] = mappingMatchModeText(mapping.matchMode).toStdString();
    out["includeSubpaths"] = mapping.includeSubpaths;
    out["isEnabled"] = mapping.isEnabled;
    out["statusCode"] = mapping.statusCode;
    out["contentType"] = mapping.contentType.toStdString();
    if (mapping.responseBody) {
        out["responseBody"] = mapping.responseBody->toStdString();
    }
    if (mapping.responseFilePath) {
        out["responseFilePath"] = mapping.responseFilePath->toStdString();
    }
    if (mapping.bodyPattern) {
        out["bodyPattern"] = mapping.bodyPattern->toStdString();
    }
    out["createdAt"] = createdAt.write(mapping.createdAt);
    return out;
}

RequestMapping RequestMappingCodec::read(const JsonObjectReader& r, const CreatedAt& createdAt) {
    RequestMapping mapping;
    mapping.id = r.string("id");
    mapping.name = r.optionalString("name").value_or(QStringLiteral("Untitled"));
    mapping.method = r.string("method");
    mapping.url = r.string("url");
    mapping.path = r.string("path");
    mapping.host = r.string("host");
    if (const std::optional<QString> matchMode = r.optionalString("matchMode")) {
        const std::optional<MappingMatchMode> mode = mappingMatchModeFromText(*matchMode);
        if (!mode) {
            r.failChoice("matchMode", *matchMode, {"exact", "wildcard"});
        }
        mapping.matchMode = *mode;
    }
    mapping.includeSubpaths = r.optionalBool("includeSubpaths").value_or(false);
    mapping.isEnabled = r.optionalBool("isEnabled").value_or(true);
    mapping.statusCode = r.integer("statusCode");
    mapping.contentType = r.string("contentType");
    mapping.responseBody = r.optionalString("responseBody");
    mapping.responseFilePath = r.optionalString("responseFilePath");
    mapping.bodyPattern = r.optionalString("bodyPattern");
    mapping.createdAt = createdAt.read(r, "createdAt");
    return mapping;
}

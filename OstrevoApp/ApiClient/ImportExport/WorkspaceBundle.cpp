#include "ApiClient/ImportExport/WorkspaceBundle.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

QuenloftJSONImportError QuenloftJSONImportError::unrecognizedShape() {
    return QuenloftJSONImportError("Expected a Quenloft bundle with workspace / environments / globals, an "
                                   "array of saved requests, or an "
                                   "array of environments (see api-client-samples in the repo).");
}

QuenloftJSONExportError QuenloftJSONExportError::writeFailed(const QString& reason) {
    return {Kind::writeFailed, ("Failed to write export file: " + reason).toStdString()};
}

QuenloftJSONExportError QuenloftJSONExportError::encodeFailed() {
    return {Kind::encodeFailed, "Failed to encode API Client export JSON."};
}

QByteArray QuenloftApiClientImportEnvelope::encode() const {
    // nlohmann::json keeps object keys sorted, at every depth.
    json out = json::object();
    if (format)
        out["format"] = format->toStdString();
    if (workspace)
        out["workspace"] = PostmanRequestDraft::listToJson(*workspace);
    if (environments)
        out["environments"] = ApiEnvironment::listToJson(*environments);
    if (globals)
        out["globals"] = EnvVariable::listToJson(*globals);
    return QByteArray::fromStdString(out.dump(2));
}

std::optional<QuenloftApiClientImportEnvelope> QuenloftApiClientImportEnvelope::decode(const json& value) {
    if (!value.is_object())
        return std::nullopt;
    QuenloftApiClientImportEnvelope e;
    try {
        e.format = ApiClientJson::optionalString(value, "format");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto present = [&](const char* key) {
        const auto it = value.find(key);
        return it != value.end() && !it->is_null();
    };
    if (present("workspace")) {
        e.workspace = PostmanRequestDraft::listFromJson(value["workspace"]);
        if (!e.workspace)
            return std::nullopt;
    }
    if (present("environments")) {
        e.environments = ApiEnvironment::listFromJson(value["environments"]);
        if (!e.environments)
            return std::nullopt;
    }
    if (present("globals")) {
        e.globals = EnvVariable::listFromJson(value["globals"]);
        if (!e.globals)
            return std::nullopt;
    }
    return e;
}

#include "ApiClient/ImportExport/WorkspaceBundleFile.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"

#include <QFile>

#include <nlohmann/json.hpp>

using nlohmann::json;

void WorkspaceBundleFile::write(const QString& path, const QuenloftApiClientImportEnvelope& envelope) {
    const QByteArray bytes = envelope.encode();
    // The bundle carries environment secrets: owner-only. The export's error tells the user.
    const Platform::SaveFailures::Quiet toldByTheError;
    QString error;
    if (!Platform::RuleFile::writeFile(path, bytes, &error, true))
        throw QuenloftJSONExportError::writeFailed(error);
}

WorkspaceBundleFile::Contents WorkspaceBundleFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BundleReadError(file.errorString().toStdString());
    const json value = json::parse(file.readAll().toStdString(), nullptr, false);
    if (value.is_discarded())
        throw QuenloftJSONImportError::unrecognizedShape();

    if (const auto envelope = QuenloftApiClientImportEnvelope::decode(value)) {
        const auto nonEmpty = [](const auto& list) { return list && !list->isEmpty(); };
        if (nonEmpty(envelope->workspace) || nonEmpty(envelope->environments) ||
            nonEmpty(envelope->globals)) {
            return {Contents::Shape::bundle, envelope->workspace.value_or(QList<PostmanRequestDraft>{}),
                    envelope->environments.value_or(QList<ApiEnvironment>{}),
                    nonEmpty(envelope->globals) ? envelope->globals : std::nullopt};
        }
    }
    if (const auto drafts = PostmanRequestDraft::listFromJson(value); drafts && !drafts->isEmpty())
        return {Contents::Shape::requests, *drafts, {}, std::nullopt};
    if (auto envs = ApiEnvironment::listFromJson(value); envs && !envs->isEmpty())
        return {Contents::Shape::environments, {}, *envs, std::nullopt};
    throw QuenloftJSONImportError::unrecognizedShape();
}

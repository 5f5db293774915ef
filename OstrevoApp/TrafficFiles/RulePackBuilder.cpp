#include "TrafficFiles/RulePackBuilder.h"

#include "TrafficFiles/RulePackKinds.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// The file's whole text when it reads, is valid UTF-8 and is not empty.
std::optional<QString> sharableFileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString textValue = decoder.decode(bytes);
    if (decoder.hasError() || textValue.isEmpty()) {
        return std::nullopt;
    }
    return textValue;
}

} // namespace

std::variant<QList<RequestMapping>, RulePackError>
inlineMapLocalBodies(const QList<RequestMapping>& mappings) {
    QList<RequestMapping> result;
    result.reserve(mappings.size());
    for (RequestMapping mapping : mappings) {
        if (mapping.responseBody && !mapping.responseBody->isEmpty()) {
            mapping.responseFilePath.reset();
        } else if (mapping.responseFilePath && !mapping.responseFilePath->isEmpty()) {
            const std::optional<QString> body = sharableFileText(*mapping.responseFilePath);
            if (!body) {
                return RulePackError::mappingMissingSharableBody(mapping.id, mapping.name);
            }
            mapping.responseBody = *body;
            mapping.responseFilePath.reset();
        } else {
            mapping.responseBody.reset();
            mapping.responseFilePath.reset();
        }
        result.append(std::move(mapping));
    }
    return result;
}

std::variant<QuenloftRulePack, RulePackError> buildRulePack(const RuleSetStores& stores) {
    auto mappings = inlineMapLocalBodies(stores.mapLocal.requestMappings());
    if (auto* error = std::get_if<RulePackError>(&mappings)) {
        return *error;
    }
    QuenloftRulePack pack;
    // The file keeps whole seconds; the pack holds what it will write.
    pack.exportedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    forEachRulePackKind([&](const auto& kind) { pack.*kind.list = kind.current(stores); });
    pack.requestMappings = std::get<QList<RequestMapping>>(std::move(mappings));
    pack.format = QString::fromLatin1(QuenloftRulePack::formatName);
    pack.schemaVersion = QuenloftRulePack::currentSchemaVersion;
    return pack;
}

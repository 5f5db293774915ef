#include "Mapping/MapRemoteRule.h"

#include "Mapping/MapRemoteRuleCodec.h"
#include "Platform/Json.h"

using nlohmann::json;

std::optional<QList<MapRemoteRule>> MapRemoteRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<MapRemoteRule>(text, [](const json& element) {
        return Platform::JsonObjectReader::orNone([&] {
            return MapRemoteRuleCodec::read(
                Platform::JsonObjectReader(element, {}, Platform::JsonObjectReader::Numbers::integersOnly));
        });
    });
}

QByteArray MapRemoteRule::listToJsonBytes(const QList<MapRemoteRule>& rules) {
    json array = json::array();
    for (const auto& rule : rules) {
        array.push_back(json(MapRemoteRuleCodec::toJson(rule)));
    }
    return Platform::Json::dumpBytes(array);
}

QString MapRemoteRule::destinationText() const {
    QString text = destinationScheme + QStringLiteral("://") + destinationHost;
    if (destinationPort) {
        text += QLatin1Char(':') + QString::number(*destinationPort);
    }
    return text;
}

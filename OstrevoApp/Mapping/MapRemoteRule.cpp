#include "Mapping/MapRemoteRule.h"

#include "Platform/Json.h"

using nlohmann::json;

json MapRemoteRule::toJson() const {
    json object = json::object();
    object["id"] = id.toStdString();
    object["enabled"] = enabled;
    object["sourcePattern"] = sourcePattern.toStdString();
    object["destinationScheme"] = destinationScheme.toStdString();
    object["destinationHost"] = destinationHost.toStdString();
    if (destinationPort) {
        object["destinationPort"] = *destinationPort;
    }
    return object;
}

std::optional<MapRemoteRule> MapRemoteRule::fromJson(const json& object) {
    using namespace Platform::Json;
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto id = stringAt(object, "id");
    const auto enabled = boolAt(object, "enabled");
    const auto source = stringAt(object, "sourcePattern");
    const auto scheme = stringAt(object, "destinationScheme");
    const auto host = stringAt(object, "destinationHost");
    if (!id || !enabled || !source || !scheme || !host) {
        return std::nullopt;
    }
    MapRemoteRule rule;
    rule.id = QString::fromStdString(*id);
    rule.enabled = *enabled;
    rule.sourcePattern = QString::fromStdString(*source);
    rule.destinationScheme = QString::fromStdString(*scheme);
    rule.destinationHost = QString::fromStdString(*host);
    auto port = object.find("destinationPort");
    if (port != object.end() && !port->is_null()) {
        if (!port->is_number_integer()) {
            return std::nullopt;
        }
        if (port->is_number_unsigned() && port->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
            return std::nullopt;
        }
        rule.destinationPort = port->get<std::int64_t>();
    }
    return rule;
}

std::optional<QList<MapRemoteRule>> MapRemoteRule::listFromJson(const QByteArray& text) {
    return Platform::Json::readList<MapRemoteRule>(text,
                                                   [](const json& element) { return fromJson(element); });
}

QByteArray MapRemoteRule::listToJsonBytes(const QList<MapRemoteRule>& rules) {
    json array = json::array();
    for (const auto& rule : rules) {
        array.push_back(rule.toJson());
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

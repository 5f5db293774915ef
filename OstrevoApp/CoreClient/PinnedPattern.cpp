#include "CoreClient/PinnedPattern.h"

namespace {

std::optional<QString> stringField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get_ref<const std::string&>());
}

} // namespace

std::optional<PinnedPattern> PinnedPattern::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto id = stringField(object, "id");
    auto name = stringField(object, "name");
    auto domain = stringField(object, "domain");
    auto created = object.find("created_at");
    if (!id || !name || !domain || created == object.end()) {
        return std::nullopt;
    }
    PinnedPattern pattern;
    if (created->is_number_unsigned()) {
        pattern.createdAt = created->get<std::uint64_t>();
    } else if (created->is_number_integer() && created->get<std::int64_t>() >= 0) {
        pattern.createdAt = static_cast<quint64>(created->get<std::int64_t>());
    } else {
        return std::nullopt;
    }
    auto prefix = object.find("path_prefix");
    if (prefix != object.end() && !prefix->is_null()) {
        if (!prefix->is_string()) {
            return std::nullopt;
        }
        pattern.pathPrefix = QString::fromStdString(prefix->get_ref<const std::string&>());
    }
    pattern.id = *id;
    pattern.name = *name;
    pattern.domain = *domain;
    return pattern;
}

std::optional<PinnedPattern> PinnedPattern::fromJsonText(const QByteArray& text) {
    const auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return fromJson(parsed);
}

nlohmann::ordered_json PinnedPattern::toJson() const {
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["domain"] = domain.toStdString();
    if (pathPrefix) {
        object["path_prefix"] = pathPrefix->toStdString();
    }
    object["created_at"] = createdAt;
    return object;
}

std::optional<QList<PinnedPattern>> PinnedPattern::listFromJsonText(const QByteArray& text) {
    const auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return std::nullopt;
    }
    QList<PinnedPattern> patterns;
    patterns.reserve(static_cast<qsizetype>(parsed.size()));
    for (const auto& element : parsed) {
        auto pattern = fromJson(element);
        if (!pattern) {
            return std::nullopt;
        }
        patterns.append(std::move(*pattern));
    }
    return patterns;
}

nlohmann::ordered_json PinnedPattern::listToJson(const QList<PinnedPattern>& patterns) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PinnedPattern& pattern : patterns) {
        array.push_back(pattern.toJson());
    }
    return array;
}

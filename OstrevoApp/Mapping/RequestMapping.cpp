#include "Mapping/RequestMapping.h"

#include "Mapping/MapLocalMatcher.h"
#include "Mapping/RequestMappingCodec.h"

#include "Platform/Json.h"
#include "Traffic/TrafficEntry.h"

#include "rulematch/MapLocalMatch.h"

#include <QHashFunctions>
#include <QStringDecoder>

#include <string>
#include <vector>

using nlohmann::json;
namespace rulematch = ostrevo::rulematch;

QString mappingMatchModeText(MappingMatchMode mode) {
    return mode == MappingMatchMode::Wildcard ? QStringLiteral("wildcard") : QStringLiteral("exact");
}

std::optional<MappingMatchMode> mappingMatchModeFromText(const QString& text) {
    if (text == QLatin1String("exact")) {
        return MappingMatchMode::Exact;
    }
    if (text == QLatin1String("wildcard")) {
        return MappingMatchMode::Wildcard;
    }
    return std::nullopt;
}

json RequestMapping::toJson() const {
    return json(RequestMappingCodec::toJson(*this));
}

QByteArray RequestMapping::toJsonBytes() const {
    return Platform::Json::dumpBytes(toJson());
}

std::optional<RequestMapping> RequestMapping::fromJson(const json& object) {
    return Platform::JsonObjectReader::orNone(
        [&] { return RequestMappingCodec::read(Platform::JsonObjectReader(object, {})); });
}

std::optional<QList<RequestMapping>> RequestMapping::listFromJson(const QByteArray& text,
                                                                  bool convertSnakeCase) {
    auto parsed = Platform::Json::parse(text);
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    QList<RequestMapping> out;
    out.reserve(static_cast<qsizetype>(parsed->size()));
    for (const auto& element : *parsed) {
        auto mapping = fromJson(convertSnakeCase ? Platform::Json::convertKeysToCamelCase(element) : element);
        if (!mapping) {
            return std::nullopt;
        }
        out.append(std::move(*mapping));
    }
    return out;
}

QByteArray RequestMapping::listToJsonBytes(const QList<RequestMapping>& mappings) {
    json array = json::array();
    for (const auto& m : mappings) {
        array.push_back(m.toJson());
    }
    return Platform::Json::dumpBytes(array);
}

size_t qHash(const RequestMapping& m, size_t seed) {
    const auto optional = [&](const std::optional<QString>& value) {
        seed = qHashMulti(seed, value.has_value());
        if (value) {
            seed = qHashMulti(seed, *value);
        }
    };
    seed = qHashMulti(seed, m.id);
    seed = qHashMulti(seed, m.name);
    seed = qHashMulti(seed, m.method);
    seed = qHashMulti(seed, m.url);
    seed = qHashMulti(seed, m.path);
    seed = qHashMulti(seed, m.host);
    seed = qHashMulti(seed, static_cast<int>(m.matchMode));
    seed = qHashMulti(seed, m.includeSubpaths);
    seed = qHashMulti(seed, m.isEnabled);
    seed = qHashMulti(seed, m.statusCode);
    seed = qHashMulti(seed, m.contentType);
    optional(m.responseBody);
    optional(m.responseFilePath);
    optional(m.bodyPattern);
    seed = qHashMulti(seed, m.createdAt);
    return seed;
}

bool wildcardMatches(const QString& pattern, const QString& text) {
    return rulematch::wildcardMatches(pattern.toStdString(), text.toStdString());
}

bool isSubpath(const QString& requestPath, const QString& basePath) {
    return rulematch::isSubpath(requestPath.toStdString(), basePath.toStdString());
}

std::optional<RequestMapping> firstMatchingMapping(const QList<RequestMapping>& mappings,
                                                   const TrafficEntry& entry) {
    return MapLocalMatcher(mappings).firstMatch(entry);
}

#include "Mapping/RequestMapping.h"

#include "Mapping/MapLocalMatcher.h"

#include "Platform/Json.h"
#include "Traffic/TrafficEntry.h"

#include "rulematch/MapLocalMatch.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QStringDecoder>

#include <cmath>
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
    json out = json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["method"] = method.toStdString();
    out["url"] = url.toStdString();
    out["path"] = path.toStdString();
    out["host"] = host.toStdString();
    out["matchMode"] = mappingMatchModeText(matchMode).toStdString();
    out["includeSubpaths"] = includeSubpaths;
    out["isEnabled"] = isEnabled;
    out["statusCode"] = statusCode;
    out["contentType"] = contentType.toStdString();
    if (responseBody) {
        out["responseBody"] = responseBody->toStdString();
    }
    if (responseFilePath) {
        out["responseFilePath"] = responseFilePath->toStdString();
    }
    if (bodyPattern) {
        out["bodyPattern"] = bodyPattern->toStdString();
    }
    out["createdAt"] = createdAt;
    return out;
}

QByteArray RequestMapping::toJsonBytes() const {
    return Platform::Json::dumpBytes(toJson());
}

namespace {

// Outcome of reading one key: missing/null, wrong type, or a value.
enum class Read { Absent, Invalid, Ok };

Read readString(const json& object, const char* key, QString& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return Read::Absent;
    }
    if (!it->is_string()) {
        return Read::Invalid;
    }
    out = QString::fromStdString(it->get_ref<const std::string&>());
    return Read::Ok;
}

Read readBool(const json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return Read::Absent;
    }
    if (!it->is_boolean()) {
        return Read::Invalid;
    }
    out = it->get<bool>();
    return Read::Ok;
}

Read readInteger(const json& object, const char* key, qint64& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return Read::Absent;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return Read::Invalid;
        }
        out = it->get<qint64>();
        return Read::Ok;
    }
    // An integral float (200.0) is still an integer to the readers this format comes from.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18) {
            out = static_cast<qint64>(value);
            return Read::Ok;
        }
    }
    return Read::Invalid;
}

Read readNumber(const json& object, const char* key, double& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return Read::Absent;
    }
    if (!it->is_number()) {
        return Read::Invalid;
    }
    out = it->get<double>();
    return Read::Ok;
}

bool required(Read r) {
    return r == Read::Ok;
}
bool optionalOk(Read r) {
    return r != Read::Invalid;
}

} // namespace

std::optional<RequestMapping> RequestMapping::fromJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    RequestMapping m;
    if (!required(readString(object, "id", m.id)) || !required(readString(object, "method", m.method)) ||
        !required(readString(object, "url", m.url)) || !required(readString(object, "path", m.path)) ||
        !required(readString(object, "host", m.host)) ||
        !required(readInteger(object, "statusCode", m.statusCode)) ||
        !required(readString(object, "contentType", m.contentType))) {
        return std::nullopt;
    }
    QString name;
    switch (readString(object, "name", name)) {
    case Read::Invalid:
        return std::nullopt;
    case Read::Ok:
        m.name = name;
        break;
    case Read::Absent:
        m.name = QStringLiteral("Untitled");
        break;
    }
    QString modeText;
    switch (readString(object, "matchMode", modeText)) {
    case Read::Invalid:
        return std::nullopt;
    case Read::Absent:
        m.matchMode = MappingMatchMode::Exact;
        break;
    case Read::Ok: {
        auto mode = mappingMatchModeFromText(modeText);
        if (!mode) {
            return std::nullopt;
        }
        m.matchMode = *mode;
        break;
    }
    }
    m.includeSubpaths = false;
    if (!optionalOk(readBool(object, "includeSubpaths", m.includeSubpaths))) {
        return std::nullopt;
    }
    m.isEnabled = true;
    if (!optionalOk(readBool(object, "isEnabled", m.isEnabled))) {
        return std::nullopt;
    }
    const auto readOptionalText = [&](const char* key, std::optional<QString>& out) {
        QString text;
        const Read r = readString(object, key, text);
        if (r == Read::Ok) {
            out = text;
        }
        return r != Read::Invalid;
    };
    if (!readOptionalText("responseBody", m.responseBody) ||
        !readOptionalText("responseFilePath", m.responseFilePath) ||
        !readOptionalText("bodyPattern", m.bodyPattern)) {
        return std::nullopt;
    }
    switch (readNumber(object, "createdAt", m.createdAt)) {
    case Read::Invalid:
        return std::nullopt;
    case Read::Absent:
        m.createdAt = Platform::Json::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
        break;
    case Read::Ok:
        break;
    }
    return m;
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

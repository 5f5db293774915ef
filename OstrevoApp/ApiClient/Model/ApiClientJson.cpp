#include "ApiClient/Model/ApiClientJson.h"

#include "Platform/Json.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace ApiClientJson {

namespace {
const json& member(const json& object, const char* key) {
    if (!object.is_object())
        throw ReadError("not an object");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw ReadError(std::string("missing ") + key);
    return *it;
}
} // namespace

void requireObject(const json& value) {
    if (!value.is_object())
        throw ReadError("not an object");
}

QString requireString(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_string())
        throw ReadError(std::string("not a string: ") + key);
    return QString::fromStdString(v.get<std::string>());
}

bool requireBool(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_boolean())
        throw ReadError(std::string("not a boolean: ") + key);
    return v.get<bool>();
}

double requireNumber(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_number())
        throw ReadError(std::string("not a number: ") + key);
    return v.get<double>();
}

qint64 requireInteger(const json& object, const char* key) {
    const json& v = member(object, key);
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::floor(d) == d && std::fabs(d) < 9.0e18)
            return static_cast<qint64>(d);
    }
    throw ReadError(std::string("not an integer: ") + key);
}

QUuid requireUuid(const json& object, const char* key) {
    const auto id = uuidFromText(requireString(object, key));
    if (!id)
        throw ReadError(std::string("not a UUID: ") + key);
    return *id;
}

const json& requireArray(const json& object, const char* key) {
    const json& v = member(object, key);
    if (!v.is_array())
        throw ReadError(std::string("not an array: ") + key);
    return v;
}

std::optional<QString> optionalString(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw ReadError(std::string("not a string: ") + key);
    return QString::fromStdString(it->get<std::string>());
}

std::optional<std::map<QString, QString>> optionalStringMap(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw ReadError(std::string("not an object: ") + key);
    std::map<QString, QString> out;
    for (auto e = it->begin(); e != it->end(); ++e) {
        if (!e.value().is_string())
            throw ReadError(std::string("not a string in ") + key);
        out[QString::fromStdString(e.key())] = QString::fromStdString(e.value().get<std::string>());
    }
    return out;
}

std::optional<QUuid> uuidFromText(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QUuid id(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

json stringMapToJson(const std::map<QString, QString>& map) {
    json out = json::object();
    for (const auto& [k, v] : map)
        out[k.toStdString()] = v.toStdString();
    return out;
}

json dateToJson(double seconds) {
    if (std::isfinite(seconds) && std::floor(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return json(static_cast<std::int64_t>(seconds));
    return json(seconds);
}

double nowSecondsSince2001() {
    return Platform::Json::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

} // namespace ApiClientJson

#pragma once

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>

// Strict reading and writing shared by every API-client JSON form: required keys, exact types, UUID text
// checked by pattern, dates as seconds since 2001.
namespace ApiClientJson {

using json = nlohmann::json;

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each throws ReadError on a missing key, a null or a value of another type.
QString requireString(const json& object, const char* key);
bool requireBool(const json& object, const char* key);
double requireNumber(const json& object, const char* key);
qint64 requireInteger(const json& object, const char* key);
QUuid requireUuid(const json& object, const char* key);
const json& requireArray(const json& object, const char* key);
void requireObject(const json& value);

// Absent or null gives nullopt; any other type throws.
std::optional<QString> optionalString(const json& object, const char* key);
std::optional<std::map<QString, QString>> optionalStringMap(const json& object, const char* key);

// 8-4-4-4-12 hexadecimal digits, either case; QUuid alone would also take braces.
std::optional<QUuid> uuidFromText(const QString& text);
QString uuidText(const QUuid& id);

json stringMapToJson(const std::map<QString, QString>& map);
// Whole seconds are written as integers so 0 reads "0", not "0.0".
json dateToJson(double secondsSince2001);
double nowSecondsSince2001();

} // namespace ApiClientJson

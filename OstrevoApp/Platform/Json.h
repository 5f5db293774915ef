#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// QString as a JSON string, so model structs convert with nlohmann's usual to_json/from_json.
template <> struct nlohmann::adl_serializer<QString> {
    static void to_json(nlohmann::json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const nlohmann::json& j, QString& s) {
        s = QString::fromStdString(j.get<std::string>());
    }
};

template <> struct nlohmann::adl_serializer<QStringList> {
    static void to_json(nlohmann::json& j, const QStringList& list);
    static void from_json(const nlohmann::json& j, QStringList& list);
};

namespace Platform::Json {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Parses UTF-8 JSON text; nullopt on any syntax error.
std::optional<json> parse(const QByteArray& text);
std::optional<json> parse(const std::string& text);

// Compact text, or pretty-printed with indent spaces per level when indent >= 0; "/" escaped as "\/" when
// escapeSlashes (some files use that form).
std::string dump(const json& value, bool escapeSlashes = false, int indent = -1);
std::string dump(const ordered_json& value, bool escapeSlashes = false);
QByteArray dumpBytes(const json& value, bool escapeSlashes = false);

// Key conversion of every object key, recursively.
std::string toSnakeCase(const std::string& key);   // "pathPrefix" -> "path_prefix"
std::string toCamelCase(const std::string& key);   // "path_prefix" -> "pathPrefix"
json convertKeysToCamelCase(const json& value);
// Order kept: a rules file written snake_case from its kind's camelCase JSON.
ordered_json convertKeysToSnakeCase(const ordered_json& value);

// Dates as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromReferenceSeconds(double seconds);

// Typed reads that do not throw: nullopt when the key is missing or has another type.
std::optional<std::string> stringAt(const json& object, const char* key);
std::optional<bool> boolAt(const json& object, const char* key);
std::optional<std::int64_t> intAt(const json& object, const char* key);
std::optional<std::uint64_t> uintAt(const json& object, const char* key);

// A rule list stored as one JSON array, read element by element with read(element) -> std::optional<Rule>:
// nullopt when the text is not an array or any element is refused.
template <typename Rule, typename Read>
std::optional<QList<Rule>> readList(const QByteArray& text, Read read) {
    const std::optional<json> parsed = parse(text);
    if (!parsed || !parsed->is_array()) {
        return std::nullopt;
    }
    QList<Rule> rules;
    rules.reserve(qsizetype(parsed->size()));
    for (const json& element : *parsed) {
        std::optional<Rule> rule = read(element);
        if (!rule) {
            return std::nullopt;
        }
        rules.append(std::move(*rule));
    }
    return rules;
}

} // namespace Platform::Json

namespace Platform {
// Upper-case UUID text without braces.
QString newUuidString();
} // namespace Platform

#include "Platform/JsonObjectReader.h"

#include <QStringList>

#include <cmath>
#include <cstdint>

using nlohmann::json;

namespace Platform {

JsonObjectReader::JsonObjectReader(const json& value, QString path, Numbers numbers)
    : object_(value), path_(std::move(path)), numbers_(numbers) {
    if (!value.is_object()) {
        fail(path_, QStringLiteral("expected an object"));
    }
}

QString JsonObjectReader::pathOf(const char* key) const {
    return path_.isEmpty() ? QString::fromLatin1(key) : path_ + QLatin1Char('.') + QLatin1String(key);
}

QString JsonObjectReader::elementPath(const QString& arrayPath, size_t index) {
    return arrayPath + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

const json* JsonObjectReader::member(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
}

const json& JsonObjectReader::required(const char* key) const {
    const json* value = member(key);
    if (!value) {
        fail(pathOf(key), QStringLiteral("required key is missing"));
    }
    return *value;
}

JsonObjectReader JsonObjectReader::child(const json& value, const QString& path) const {
    return JsonObjectReader(value, path, numbers_);
}

std::optional<QString> JsonObjectReader::optionalString(const char* key) const {
    const json* value = member(key);
    return value ? std::optional<QString>(stringValue(*value, key)) : std::nullopt;
}

std::optional<bool> JsonObjectReader::optionalBool(const char* key) const {
    const json* value = member(key);
    return value ? std::optional<bool>(boolValue(*value, key)) : std::nullopt;
}

std::optional<qint64> JsonObjectReader::optionalInteger(const char* key) const {
    const json* value = member(key);
    return value ? std::optional<qint64>(integerValue(*value, key)) : std::nullopt;
}

const json& JsonObjectReader::array(const char* key) const {
    const json& value = required(key);
    if (!value.is_array()) {
        fail(pathOf(key), QStringLiteral("expected an array"));
    }
    return value;
}

void JsonObjectReader::failChoice(const char* key, const QString& found,
                                  std::initializer_list<const char*> choices) const {
    QStringList quoted;
    for (const char* choice : choices) {
        quoted.append(QLatin1Char('"') + QLatin1String(choice) + QLatin1Char('"'));
    }
    fail(pathOf(key),
         QStringLiteral("\"%1\" is not one of %2").arg(found, quoted.join(QStringLiteral(", "))));
}

void JsonObjectReader::fail(const QString& path, const QString& what) {
    throw JsonReadFailure{path.isEmpty() ? what : path + QStringLiteral(": ") + what};
}

QString JsonObjectReader::stringValue(const json& value, const char* key) const {
    if (!value.is_string()) {
        fail(pathOf(key), QStringLiteral("expected a string"));
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

bool JsonObjectReader::boolValue(const json& value, const char* key) const {
    if (!value.is_boolean()) {
        fail(pathOf(key), QStringLiteral("expected true or false"));
    }
    return value.get<bool>();
}

qint64 JsonObjectReader::integerValue(const json& value, const char* key) const {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<qint64>(value.get<std::uint64_t>());
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    } else if (value.is_number_float() && numbers_ == Numbers::integralFloatsAllowed) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.2e18) {
            return static_cast<qint64>(number);
        }
    }
    fail(pathOf(key), QStringLiteral("expected an integer"));
}

} // namespace Platform

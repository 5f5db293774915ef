#include "Platform/Json.h"

#include <QTimeZone>
#include <QUuid>

void nlohmann::adl_serializer<QStringList>::to_json(nlohmann::json& j, const QStringList& list) {
    j = nlohmann::json::array();
    for (const QString& s : list) {
        j.push_back(s.toStdString());
    }
}

void nlohmann::adl_serializer<QStringList>::from_json(const nlohmann::json& j, QStringList& list) {
    list.clear();
    for (const auto& item : j) {
        list.append(QString::fromStdString(item.get<std::string>()));
    }
}

namespace Platform::Json {

std::optional<json> parse(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<json> parse(const QByteArray& text) {
    json value = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

namespace {
std::string escapeSlashesIn(std::string text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/') {
            out += "\\/";
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

// A "/" in dump() output only ever comes from string contents, so a plain replace is exact.
std::string dump(const json& value, bool escapeSlashes, int indent) {
    std::string text = value.dump(indent, ' ', false, json::error_handler_t::replace);
    return escapeSlashes ? escapeSlashesIn(std::move(text)) : text;
}

std::string dump(const ordered_json& value, bool escapeSlashes) {
    std::string text = value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return escapeSlashes ? escapeSlashesIn(std::move(text)) : text;
}

QByteArray dumpBytes(const json& value, bool escapeSlashes) {
    return QByteArray::fromStdString(dump(value, escapeSlashes));
}

std::string toSnakeCase(const std::string& key) {
    std::string out;
    out.reserve(key.size() + 4);
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0) {
                out += '_';
            }
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// Split at "_": the first piece lower-cased, each later piece capitalised ("URL_path" -> "urlPath"); a key
// without "_" is left as it is.
std::string toCamelCase(const std::string& key) {
    if (key.find('_') == std::string::npos) {
        return key;
    }
    std::string out;
    out.reserve(key.size());
    bool firstPiece = true;
    bool startOfPiece = true;
    for (char c : key) {
        if (c == '_') {
            if (!out.empty()) {
                firstPiece = false;
            }
            startOfPiece = true;
            continue;
        }
        const bool upper = !firstPiece && startOfPiece;
        if (upper && c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
        startOfPiece = false;
    }
    return out;
}

namespace {
template <typename JsonValue>
JsonValue convertKeys(const JsonValue& value, std::string (*convert)(const std::string&)) {
    if (value.is_object()) {
        JsonValue out = JsonValue::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[convert(it.key())] = convertKeys(it.value(), convert);
        }
        return out;
    }
    if (value.is_array()) {
        JsonValue out = JsonValue::array();
        for (const auto& item : value) {
            out.push_back(convertKeys(item, convert));
        }
        return out;
    }
    return value;
}
} // namespace

json convertKeysToCamelCase(const json& value) { return convertKeys(value, &toCamelCase); }

ordered_json convertKeysToSnakeCase(const ordered_json& value) {
    return convertKeys(value, &toSnakeCase);
}

namespace {
const QDateTime& referenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}
} // namespace

double secondsSinceReferenceDate(const QDateTime& date) {
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    return referenceDate().addMSecs(static_cast<qint64>(seconds * 1000.0));
}

std::optional<std::string> stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> boolAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

std::optional<std::int64_t> intAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<std::uint64_t> uintAt(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    return std::nullopt;
}

} // namespace Platform::Json

namespace Platform {
QString newUuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
} // namespace Platform

// Strict reads of one JSON object's members, naming the key path ("block_rules[1].isEnabled") in every
// failure. A rule kind's codec reads through it, for its rules file and for a rule pack alike.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace Platform {

struct JsonReadFailure {
    QString reason;
};

class JsonObjectReader {
public:
    // The rules files have always refused 200.0 where an integer belongs; a rule pack takes it.
    enum class Numbers { integralFloatsAllowed, integersOnly };

    JsonObjectReader(const nlohmann::json& value, QString path,
                     Numbers numbers = Numbers::integralFloatsAllowed);

    QString pathOf(const char* key) const;
    static QString elementPath(const QString& arrayPath, size_t index);

    // The member, or nullptr when it is absent or null.
    const nlohmann::json* member(const char* key) const;
    const nlohmann::json& required(const char* key) const;

    // Another object read the same way: a member, an array element, or any value under its path.
    JsonObjectReader child(const nlohmann::json& value, const QString& path) const;
    JsonObjectReader object(const char* key) const { return child(required(key), pathOf(key)); }

    QString string(const char* key) const { return stringValue(required(key), key); }
    std::optional<QString> optionalString(const char* key) const;
    bool boolean(const char* key) const { return boolValue(required(key), key); }
    std::optional<bool> optionalBool(const char* key) const;
    qint64 integer(const char* key) const { return integerValue(required(key), key); }
    std::optional<qint64> optionalInteger(const char* key) const;
    const nlohmann::json& array(const char* key) const;

    [[noreturn]] void failChoice(const char* key, const QString& found,
                                 std::initializer_list<const char*> choices) const;
    [[noreturn]] static void fail(const QString& path, const QString& what);

    // What read returns, or nullopt when it fails: the rules files refuse a bad rule without saying why.
    template <typename Read> static auto orNone(Read read) -> std::optional<decltype(read())> {
        try {
            return read();
        } catch (const JsonReadFailure&) {
            return std::nullopt;
        }
    }

private:
    QString stringValue(const nlohmann::json& value, const char* key) const;
    bool boolValue(const nlohmann::json& value, const char* key) const;
    qint64 integerValue(const nlohmann::json& value, const char* key) const;

    const nlohmann::json& object_;
    QString path_;
    Numbers numbers_;
};

} // namespace Platform

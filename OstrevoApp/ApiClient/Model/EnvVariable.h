#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// One variable of an environment or of the globals.
struct EnvVariable {
    QUuid id = QUuid::createUuid();
    QString key;
    QString value;
    bool isEnabled = true;
    bool isSecret = false;

    static EnvVariable make(const QString& key, const QString& value, bool enabled = true,
                            bool secret = false) {
        EnvVariable v;
        v.key = key;
        v.value = value;
        v.isEnabled = enabled;
        v.isSecret = secret;
        return v;
    }

    nlohmann::json toJson() const;
    static EnvVariable read(const nlohmann::json& value); // throws ApiClientJson::ReadError
    static std::optional<QList<EnvVariable>> listFromJson(const nlohmann::json& value);
    static nlohmann::json listToJson(const QList<EnvVariable>& list);

    bool operator==(const EnvVariable& other) const = default;
};

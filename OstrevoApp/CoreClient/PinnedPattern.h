#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A pinned domain (optionally narrowed to a path prefix). The core creates it and assigns id and createdAt;
// the application treats both as opaque and echoes them back unchanged.
struct PinnedPattern {
    QString id;
    QString name;
    QString domain;
    std::optional<QString> pathPrefix;
    quint64 createdAt = 0;

    // Strict: "id", "name", "domain" strings and "created_at" an unsigned integer are required;
    // "path_prefix" may be missing or null.
    static std::optional<PinnedPattern> fromJson(const nlohmann::json& object);
    static std::optional<PinnedPattern> fromJsonText(const QByteArray& text);
    // "path_prefix" is left out when there is none.
    nlohmann::ordered_json toJson() const;

    // A JSON array of patterns, all or nothing.
    static std::optional<QList<PinnedPattern>> listFromJsonText(const QByteArray& text);
    static nlohmann::ordered_json listToJson(const QList<PinnedPattern>& patterns);

    bool operator==(const PinnedPattern& other) const = default;
};

Q_DECLARE_METATYPE(PinnedPattern)

#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// One row of a query or header table.
struct KVRow {
    QUuid id = QUuid::createUuid();
    QString key;
    QString value;
    bool isEnabled = true;

    static KVRow make(const QString& key, const QString& value, bool enabled = true) {
        KVRow row;
        row.key = key;
        row.value = value;
        row.isEnabled = enabled;
        return row;
    }

    nlohmann::json toJson() const;
    // Throws ApiClientJson::ReadError.
    static KVRow read(const nlohmann::json& value);
    static std::optional<KVRow> fromJson(const nlohmann::json& value);

    // Exact, case-sensitive key comparison.
    static bool hasSameKey(const KVRow& a, const KVRow& b) { return a.key == b.key; }

    bool operator==(const KVRow& other) const = default;
};

using KVPair = QPair<QString, QString>;

nlohmann::json rowsToJson(const QList<KVRow>& rows);
QList<KVRow> readRows(const nlohmann::json& array);

// Header map to pairs sorted by lower-cased name (stable).
QList<KVPair> sortedHeaderPairs(const QMap<QString, QString>& headers);
QList<KVRow> makeEnabledRows(const QList<KVPair>& pairs);
QList<KVPair> rowPairs(const QList<KVRow>& rows);
QList<KVRow> enabledRows(const QList<KVRow>& rows);
// A later pair replaces an earlier one of exactly the same name.
QMap<QString, QString> lastValueMap(const QList<KVPair>& pairs);
// Removes, in place, every row whose key equals name ignoring case.
void removeRows(const QString& name, QList<KVRow>& rows);

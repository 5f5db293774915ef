#include "ApiClient/Model/KVRow.h"

#include "ApiClient/Model/ApiClientJson.h"

#include <algorithm>

using nlohmann::json;

json KVRow::toJson() const {
    return json{{"id", ApiClientJson::uuidText(id).toStdString()},
                {"key", key.toStdString()},
                {"value", value.toStdString()},
                {"isEnabled", isEnabled}};
}

KVRow KVRow::read(const json& value) {
    ApiClientJson::requireObject(value);
    KVRow row;
    row.id = ApiClientJson::requireUuid(value, "id");
    row.key = ApiClientJson::requireString(value, "key");
    row.value = ApiClientJson::requireString(value, "value");
    row.isEnabled = ApiClientJson::requireBool(value, "isEnabled");
    return row;
}

std::optional<KVRow> KVRow::fromJson(const json& value) {
    try {
        return read(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json rowsToJson(const QList<KVRow>& rows) {
    json out = json::array();
    for (const KVRow& r : rows)
        out.push_back(r.toJson());
    return out;
}

QList<KVRow> readRows(const json& array) {
    if (!array.is_array())
        throw ApiClientJson::ReadError("rows are not an array");
    QList<KVRow> out;
    for (const json& e : array)
        out.append(KVRow::read(e));
    return out;
}

QList<KVPair> sortedHeaderPairs(const QMap<QString, QString>& headers) {
    QList<KVPair> pairs;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        pairs.append({it.key(), it.value()});
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const KVPair& a, const KVPair& b) { return a.first.toLower() < b.first.toLower(); });
    return pairs;
}

QList<KVRow> makeEnabledRows(const QList<KVPair>& pairs) {
    QList<KVRow> rows;
    for (const KVPair& p : pairs)
        rows.append(KVRow::make(p.first, p.second));
    return rows;
}

QList<KVPair> rowPairs(const QList<KVRow>& rows) {
    QList<KVPair> out;
    for (const KVRow& r : rows)
        out.append({r.key, r.value});
    return out;
}

QList<KVRow> enabledRows(const QList<KVRow>& rows) {
    QList<KVRow> out;
    for (const KVRow& r : rows) {
        if (r.isEnabled)
            out.append(r);
    }
    return out;
}

void removeRows(const QString& name, QList<KVRow>& rows) {
    rows.removeIf([&](const KVRow& r) { return r.key.compare(name, Qt::CaseInsensitive) == 0; });
}

QMap<QString, QString> lastValueMap(const QList<KVPair>& pairs) {
    QMap<QString, QString> map;
    for (const KVPair& p : pairs)
        map.insert(p.first, p.second);
    return map;
}

#include "ApiClient/Model/PostmanRequestDraft.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

json PostmanRequestDraft::toJson() const {
    return json{{"id", ApiClientJson::uuidText(id).toStdString()},
                {"name", name.toStdString()},
                {"method", method.toStdString()},
                {"url", url.toStdString()},
                {"folderHost", folderHost.toStdString()},
                {"query", rowsToJson(query)},
                {"headers", rowsToJson(headers)},
                {"body", body.toStdString()},
                {"bodyType", rawValue(bodyType).toStdString()},
                {"updatedAt", ApiClientJson::dateToJson(updatedAt)},
                {"authType", rawValue(authType).toStdString()},
                {"authConfig", ApiClientJson::stringMapToJson(authConfig)},
                {"preRequestScript", preRequestScript.toStdString()},
                {"testScript", testScript.toStdString()}};
}

PostmanRequestDraft PostmanRequestDraft::read(const json& value) {
    using namespace ApiClientJson;
    requireObject(value);
    PostmanRequestDraft d;
    d.id = requireUuid(value, "id");
    d.name = requireString(value, "name");
    d.method = requireString(value, "method");
    d.url = requireString(value, "url");
    d.folderHost = requireString(value, "folderHost");
    d.query = readRows(requireArray(value, "query"));
    d.headers = readRows(requireArray(value, "headers"));
    d.body = requireString(value, "body");
    const auto bodyType = bodyTypeFromRaw(requireString(value, "bodyType"));
    if (!bodyType)
        throw ReadError("unknown bodyType");
    d.bodyType = *bodyType;
    d.updatedAt = requireNumber(value, "updatedAt");
    if (const auto auth = optionalString(value, "authType")) {
        const auto type = authTypeFromRaw(*auth);
        if (!type)
            throw ReadError("unknown authType");
        d.authType = *type;
    }
    d.authConfig = optionalStringMap(value, "authConfig").value_or(std::map<QString, QString>{});
    d.preRequestScript = optionalString(value, "preRequestScript").value_or(QString());
    d.testScript = optionalString(value, "testScript").value_or(QString());
    return d;
}

std::optional<PostmanRequestDraft> PostmanRequestDraft::fromJson(const json& value) {
    try {
        return read(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QList<PostmanRequestDraft>> PostmanRequestDraft::listFromJson(const json& value) {
    if (!value.is_array())
        return std::nullopt;
    try {
        QList<PostmanRequestDraft> out;
        for (const json& e : value)
            out.append(read(e));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

json PostmanRequestDraft::listToJson(const QList<PostmanRequestDraft>& list) {
    json out = json::array();
    for (const PostmanRequestDraft& d : list)
        out.push_back(d.toJson());
    return out;
}

namespace {
// A part may itself hold the separators, so each separator character is escaped; texts without them are
// written as they are.
QString escapePart(const QString& text, QStringView special = u"\\§") {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

constexpr QStringView kRowSpecial = u"\\§|";
constexpr QStringView kAuthSpecial = u"\\§&=";

QString rowsPart(const QList<KVRow>& rows, bool lowerKeys) {
    QStringList parts;
    for (const KVRow& r : rows) {
        parts << (r.isEnabled ? QStringLiteral("1") : QStringLiteral("0")) + u'|' +
                     escapePart(lowerKeys ? r.key.toLower() : r.key, kRowSpecial) + u'|' +
                     escapePart(r.value, kRowSpecial);
    }
    return parts.join(QStringLiteral("||"));
}
} // namespace

QString PostmanRequestDraft::fingerprint() const {
    QStringList auth;
    for (const auto& [k, v] : authConfig) // std::map orders keys by UTF-16 code units
        auth << escapePart(k, kAuthSpecial) + u'=' + escapePart(v, kAuthSpecial);
    const QStringList parts{escapePart(folderHost.trimmed().toLower()),
                            escapePart(method.toUpper()),
                            escapePart(url),
                            escapePart(body),
                            rawValue(bodyType),
                            rowsPart(query, false),
                            rowsPart(headers, true),
                            rawValue(authType),
                            auth.join(u'&')};
    return parts.join(u'§');
}

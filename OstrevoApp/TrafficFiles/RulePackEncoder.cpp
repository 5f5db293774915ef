#include "TrafficFiles/RulePackEncoder.h"

#include "Platform/Json.h"
#include "TrafficFiles/RulePackDates.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackKinds.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string text(const QString& value) {
    return value.toStdString();
}

} // namespace

QByteArray RulePackEncoder::encode(const QuenloftRulePack& pack) const {
    json document = json::object();
    document["format"] = text(pack.format);
    document["schema_version"] = pack.schemaVersion;
    document["exported_at"] = text(rulePackDateText(pack.exportedAt));
    forEachRulePackKind([&](const auto& kind) {
        using Codec = typename std::decay_t<decltype(kind)>::CodecType;
        json rules = json::array();
        for (const auto& rule : pack.*kind.list) {
            // A plain json object keeps its keys sorted, so every object comes out with its keys ascending.
            rules.push_back(json(Codec::toJson(rule)));
        }
        document[kind.key] = std::move(rules);
    });
    return QByteArray::fromStdString(Platform::Json::dump(document, true, 2));
}

std::variant<QByteArray, QString> RulePackEncoder::encodeForExport(const QuenloftRulePack& pack) const {
    QByteArray bytes = encode(pack);
    if (bytes.size() > rulePackMaxBytes) {
        return QStringLiteral("The rule pack would be larger than %1 MiB, the most a rule pack may hold.")
            .arg(rulePackMaxBytes / (1024 * 1024));
    }
    return bytes;
}

RulePackEncoder makeRulePackEncoder() {
    return RulePackEncoder();
}

#include "TrafficFiles/RulePackEncoder.h"

#include "Platform/Json.h"
#include "TrafficFiles/RulePackDates.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficFiles/RulePackKinds.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// nlohmann's json keeps object keys in a sorted map, so every object comes out with its keys ascending.
// One ruleJson per kind a pack carries.

std::string text(const QString& value) {
    return value.toStdString();
}

void putOptional(json& out, const char* key, const std::optional<QString>& value) {
    if (value) {
        out[key] = text(*value);
    }
}

void putOptional(json& out, const char* key, const std::optional<qint64>& value) {
    if (value) {
        out[key] = *value;
    }
}

json ruleJson(const MapRemoteRule& rule) {
    json out = json::object();
    out["id"] = text(rule.id);
    out["enabled"] = rule.enabled;
    out["sourcePattern"] = text(rule.sourcePattern);
    out["destinationScheme"] = text(rule.destinationScheme);
    out["destinationHost"] = text(rule.destinationHost);
    putOptional(out, "destinationPort", rule.destinationPort);
    return out;
}

json headerPairsJson(const QList<RewriteHeaderPair>& pairs) {
    json out = json::array();
    for (const RewriteHeaderPair& pair : pairs) {
        out.push_back(json{{"name", text(pair.name)}, {"value", text(pair.value)}});
    }
    return out;
}

template <typename Message> json editsJson(const Message& message) {
    json out = json::object();
    out["addHeaders"] = headerPairsJson(message.addHeaders);
    out["replaceHeaders"] = headerPairsJson(message.replaceHeaders);
    json remove = json::array();
    for (const QString& name : message.removeHeaders) {
        remove.push_back(text(name));
    }
    out["removeHeaders"] = std::move(remove);
    if (message.body) {
        json body = json::object();
        body["mode"] = text(BodyReplace::modeText(message.body->mode));
        putOptional(body, "find", message.body->find);
        body["replaceWith"] = text(message.body->replaceWith);
        out["body"] = std::move(body);
    }
    return out;
}

json ruleJson(const RewriteRule& rule) {
    json out = json::object();
    out["id"] = text(rule.id);
    out["name"] = text(rule.name);
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = text(rule.urlPattern);
    putOptional(out, "method", rule.method);
    out["request"] = editsJson(rule.request);
    json response = editsJson(rule.response);
    putOptional(response, "statusCode", rule.response.statusCode);
    out["response"] = std::move(response);
    return out;
}

json ruleJson(const BlockRule& rule) {
    json out = json::object();
    out["id"] = text(rule.id);
    out["name"] = text(rule.name);
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = text(rule.urlPattern);
    putOptional(out, "method", rule.method);
    json action = json::object();
    if (rule.action.type == BlockRule::BlockAction::Type::statusCode) {
        action["type"] = "statusCode";
        action["code"] = rule.action.code;
    } else {
        action["type"] = "networkError";
    }
    out["action"] = std::move(action);
    return out;
}

json ruleJson(const ScriptRule& rule) {
    json out = json::object();
    out["id"] = text(rule.id);
    out["name"] = text(rule.name);
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = text(rule.urlPattern);
    putOptional(out, "method", rule.method);
    out["appliesTo"] = text(ScriptRule::appliesToText(rule.appliesTo));
    out["scriptCode"] = text(rule.scriptCode);
    return out;
}

json ruleJson(const BreakpointRule& rule) {
    json out = json::object();
    out["id"] = text(rule.id);
    out["name"] = text(rule.name);
    out["isEnabled"] = rule.isEnabled;
    out["breakOnRequest"] = rule.breakOnRequest;
    out["breakOnResponse"] = rule.breakOnResponse;
    json conditions = json::object();
    putOptional(conditions, "urlPattern", rule.conditions.urlPattern);
    putOptional(conditions, "method", rule.conditions.method);
    putOptional(conditions, "host", rule.conditions.host);
    putOptional(conditions, "statusCode", rule.conditions.statusCode);
    putOptional(conditions, "bodyPattern", rule.conditions.bodyPattern);
    out["conditions"] = std::move(conditions);
    return out;
}

json ruleJson(const RequestMapping& mapping) {
    json out = json::object();
    out["id"] = text(mapping.id);
    out["name"] = text(mapping.name);
    out["method"] = text(mapping.method);
    out["url"] = text(mapping.url);
    out["path"] = text(mapping.path);
    out["host"] = text(mapping.host);
    out["matchMode"] = text(mappingMatchModeText(mapping.matchMode));
    out["includeSubpaths"] = mapping.includeSubpaths;
    out["isEnabled"] = mapping.isEnabled;
    out["statusCode"] = mapping.statusCode;
    out["contentType"] = text(mapping.contentType);
    putOptional(out, "responseBody", mapping.responseBody);
    putOptional(out, "responseFilePath", mapping.responseFilePath);
    putOptional(out, "bodyPattern", mapping.bodyPattern);
    out["createdAt"] = text(rulePackDateText(rulePackDateFromReferenceSeconds(mapping.createdAt)));
    return out;
}

} // namespace

QByteArray RulePackEncoder::encode(const QuenloftRulePack& pack) const {
    json document = json::object();
    document["format"] = text(pack.format);
    document["schema_version"] = pack.schemaVersion;
    document["exported_at"] = text(rulePackDateText(pack.exportedAt));
    forEachRulePackKind([&](const auto& kind) {
        json rules = json::array();
        for (const auto& rule : pack.*kind.list) {
            rules.push_back(ruleJson(rule));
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

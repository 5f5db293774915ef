#include "RewriteBlock/RewriteRuleCodec.h"

using nlohmann::json;
using nlohmann::ordered_json;
using Platform::JsonObjectReader;

namespace {

ordered_json headerPairsJson(const QList<RewriteHeaderPair>& pairs) {
    ordered_json array = ordered_json::array();
    for (const RewriteHeaderPair& pair : pairs) {
        array.push_back({{"name", pair.name.toStdString()}, {"value", pair.value.toStdString()}});
    }
    return array;
}

ordered_json namesJson(const QStringList& names) {
    ordered_json array = ordered_json::array();
    for (const QString& name : names) {
        array.push_back(name.toStdString());
    }
    return array;
}

ordered_json bodyJson(const BodyReplace& body) {
    ordered_json out;
    out["mode"] = BodyReplace::modeText(body.mode).toStdString();
    if (body.find) {
        out["find"] = body.find->toStdString();
    }
    out["replaceWith"] = body.replaceWith.toStdString();
    return out;
}

template <typename Message> void writeEdits(ordered_json& out, const Message& message) {
    out["addHeaders"] = headerPairsJson(message.addHeaders);
    out["replaceHeaders"] = headerPairsJson(message.replaceHeaders);
    out["removeHeaders"] = namesJson(message.removeHeaders);
    if (message.body) {
        out["body"] = bodyJson(*message.body);
    }
}

QList<RewriteHeaderPair> readHeaderPairs(const JsonObjectReader& r, const char* key) {
    const json& array = r.array(key);
    QList<RewriteHeaderPair> pairs;
    for (size_t index = 0; index < array.size(); ++index) {
        const JsonObjectReader pair =
            r.child(array[index], JsonObjectReader::elementPath(r.pathOf(key), index));
        const QString name = pair.string("name");
        pairs.append(RewriteHeaderPair::make(name, pair.string("value")));
    }
    return pairs;
}

QStringList readStrings(const JsonObjectReader& r, const char* key) {
    const json& array = r.array(key);
    QStringList strings;
    for (size_t index = 0; index < array.size(); ++index) {
        if (!array[index].is_string()) {
            JsonObjectReader::fail(JsonObjectReader::elementPath(r.pathOf(key), index),
                                   QStringLiteral("expected a string"));
        }
        strings.append(QString::fromStdString(array[index].get_ref<const std::string&>()));
    }
    return strings;
}

std::optional<BodyReplace> readBody(const JsonObjectReader& r) {
    const json* value = r.member("body");
    if (!value) {
        return std::nullopt;
    }
    const JsonObjectReader body = r.child(*value, r.pathOf("body"));
    const QString modeText = body.string("mode");
    const std::optional<BodyReplaceMode> mode = BodyReplace::modeFromText(modeText);
    if (!mode) {
        body.failChoice("mode", modeText, {"replace", "prepend", "append", "findAndReplace"});
    }
    BodyReplace out;
    out.mode = *mode;
    out.find = body.optionalString("find");
    out.replaceWith = body.string("replaceWith");
    return out;
}

template <typename Message> void readEdits(const JsonObjectReader& r, Message& message) {
    message.addHeaders = readHeaderPairs(r, "addHeaders");
    message.replaceHeaders = readHeaderPairs(r, "replaceHeaders");
    message.removeHeaders = readStrings(r, "removeHeaders");
    message.body = readBody(r);
}

} // namespace

ordered_json RewriteRuleCodec::toJson(const RewriteRule& rule) {
    ordered_json out;
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = rule.urlPattern.toStdString();
    if (rule.method) {
        out["method"] = rule.method->toStdString();
    }
    ordered_json request;
    writeEdits(request, rule.request);
    ordered_json response;
    if (rule.response.statusCode) {
        response["statusCode"] = *rule.response.statusCode;
    }
    writeEdits(response, rule.response);
    out["request"] = std::move(request);
    out["response"] = std::move(response);
    return out;
}

RewriteRule RewriteRuleCodec::read(const JsonObjectReader& r) {
    RewriteRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    readEdits(r.object("request"), rule.request);
    const JsonObjectReader response = r.object("response");
    rule.response.statusCode = response.optionalInteger("statusCode");
    readEdits(response, rule.response);
    return rule;
}

#include "Scripts/ScriptRuleCodec.h"

using nlohmann::ordered_json;

ordered_json ScriptRuleCodec::toJson(const ScriptRule& rule) {
    ordered_json out = ordered_json::object();
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = rule.urlPattern.toStdString();
    if (rule.method) {
        out["method"] = rule.method->toStdString();
    }
    out["appliesTo"] = ScriptRule::appliesToText(rule.appliesTo).toStdString();
    out["scriptCode"] = rule.scriptCode.toStdString();
    return out;
}

ScriptRule ScriptRuleCodec::read(const Platform::JsonObjectReader& r) {
    ScriptRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    const QString appliesTo = r.string("appliesTo");
    const std::optional<ScriptRule::AppliesTo> value = ScriptRule::appliesToFromText(appliesTo);
    if (!value) {
        r.failChoice("appliesTo", appliesTo, {"Request", "Response", "Request & Response"});
    }
    rule.appliesTo = *value;
    rule.scriptCode = r.string("scriptCode");
    return rule;
}

#include "Breakpoints/BreakpointRuleCodec.h"

using nlohmann::ordered_json;

ordered_json BreakpointRuleCodec::toJson(const BreakpointRule& rule) {
    const BreakpointConditions& conditions = rule.conditions;
    ordered_json cond = ordered_json::object();
    if (conditions.urlPattern) {
        cond["urlPattern"] = conditions.urlPattern->toStdString();
    }
    if (conditions.method) {
        cond["method"] = conditions.method->toStdString();
    }
    if (conditions.host) {
        cond["host"] = conditions.host->toStdString();
    }
    if (conditions.statusCode) {
        cond["statusCode"] = *conditions.statusCode;
    }
    if (conditions.bodyPattern) {
        cond["bodyPattern"] = conditions.bodyPattern->toStdString();
    }
    ordered_json out = ordered_json::object();
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["isEnabled"] = rule.isEnabled;
    out["breakOnRequest"] = rule.breakOnRequest;
    out["breakOnResponse"] = rule.breakOnResponse;
    out["conditions"] = std::move(cond);
    return out;
}

BreakpointRule BreakpointRuleCodec::read(const Platform::JsonObjectReader& r) {
    BreakpointRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.breakOnRequest = r.boolean("breakOnRequest");
    rule.breakOnResponse = r.boolean("breakOnResponse");
    const Platform::JsonObjectReader conditions = r.object("conditions");
    rule.conditions.urlPattern = conditions.optionalString("urlPattern");
    rule.conditions.method = conditions.optionalString("method");
    rule.conditions.host = conditions.optionalString("host");
    rule.conditions.statusCode = conditions.optionalInteger("statusCode");
    rule.conditions.bodyPattern = conditions.optionalString("bodyPattern");
    return rule;
}

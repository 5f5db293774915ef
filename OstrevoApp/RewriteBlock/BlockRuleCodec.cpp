#include "RewriteBlock/BlockRuleCodec.h"

using nlohmann::ordered_json;

ordered_json BlockRuleCodec::toJson(const BlockRule& rule) {
    ordered_json out;
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["isEnabled"] = rule.isEnabled;
    out["urlPattern"] = rule.urlPattern.toStdString();
    if (rule.method) {
        out["method"] = rule.method->toStdString();
    }
    ordered_json action;
    if (rule.action.type == BlockRule::BlockAction::Type::statusCode) {
        action["type"] = "statusCode";
        action["code"] = rule.action.code;
    } else {
        action["type"] = "networkError";
    }
    out["action"] = std::move(action);
    return out;
}

BlockRule BlockRuleCodec::read(const Platform::JsonObjectReader& r) {
    BlockRule rule;
    rule.id = r.string("id");
    rule.name = r.string("name");
    rule.isEnabled = r.boolean("isEnabled");
    rule.urlPattern = r.string("urlPattern");
    rule.method = r.optionalString("method");
    const Platform::JsonObjectReader action = r.object("action");
    const QString type = action.string("type");
    if (type == QLatin1String("statusCode")) {
        rule.action = BlockRule::BlockAction::statusCode(action.integer("code"));
    } else if (type == QLatin1String("networkError")) {
        rule.action = BlockRule::BlockAction::networkError();
    } else {
        action.failChoice("type", type, {"statusCode", "networkError"});
    }
    return rule;
}

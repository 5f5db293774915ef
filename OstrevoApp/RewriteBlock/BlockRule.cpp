#include "RewriteBlock/BlockRule.h"

#include "Platform/Json.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> requiredString(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

ordered_json ruleToJson(const BlockRule& rule) {
    ordered_json out;
    out["id"] = rule.id.toStdString();
    out["name"] = rule.name.toStdString();
    out["is_enabled"] = rule.isEnabled;
    out["url_pattern"] = rule.urlPattern.toStdString();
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

} // namespace

QByteArray BlockRule::listToJson(const QList<BlockRule>& rules) {
    ordered_json array = ordered_json::array();
    for (const BlockRule& rule : rules) {
        array.push_back(ruleToJson(rule));
    }
    return QByteArray::fromStdString(Platform::Json::dump(array, true));
}

std::optional<BlockRule> BlockRule::fromCamelJson(const json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto id = requiredString(object, "id");
    const auto name = requiredString(object, "name");
    const auto pattern = requiredString(object, "urlPattern");
    const json* enabled = member(object, "isEnabled");
    const json* action = member(object, "action");
    if (!id || !name || !pattern || !enabled || !enabled->is_boolean() || !action || !action->is_object()) {
        return std::nullopt;
    }
    BlockRule rule;
    rule.id = *id;
    rule.name = *name;
    rule.urlPattern = *pattern;
    rule.isEnabled = enabled->get<bool>();
    if (const json* method = member(object, "method"); method && !method->is_null()) {
        if (!method->is_string()) {
            return std::nullopt;
        }
        rule.method = QString::fromStdString(method->get<std::string>());
    }
    const auto type = requiredString(*action, "type");
    if (type == QLatin1String("statusCode")) {
        const json* code = member(*action, "code");
        if (!code || !code->is_number_integer() ||
            (code->is_number_unsigned() && code->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
            return std::nullopt;
        }
        rule.action = BlockAction::statusCode(code->get<std::int64_t>());
    } else if (type == QLatin1String("networkError")) {
        rule.action = BlockAction::networkError();
    } else {
        return std::nullopt;
    }
    return rule;
}

std::optional<QList<BlockRule>> BlockRule::listFromJson(const QByteArray& text) {
    // Values are never converted, only keys: "statusCode" stays as written.
    return Platform::Json::readList<BlockRule>(text, [](const json& element) {
        return fromCamelJson(Platform::Json::convertKeysToCamelCase(element));
    });
}

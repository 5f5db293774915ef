#include "rules/BlockRule.h"

#include "rules/RuleJson.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

namespace {

std::optional<BlockRule> readBlockRule(const json& in) {
    if (!in.is_object())
        return std::nullopt;
    const json j = camelKeys(in);
    const auto* id = presentString(j, "id");
    const auto* name = presentString(j, "name");
    const auto* pattern = presentString(j, "urlPattern");
    const auto enabled = presentBool(j, "isEnabled");
    const json* action = present(j, "action");
    if (!id || !name || !pattern || !enabled || !action || !action->is_object())
        return std::nullopt;
    BlockRule rule;
    if (const json* method = present(j, "method")) {
        if (!method->is_string())
            return std::nullopt;
        rule.method = MethodFilter(method->get<std::string>());
    }
    const auto* type = presentString(*action, "type");
    if (!type)
        return std::nullopt;
    if (*type == "statusCode") {
        const auto code = presentInt64(*action, "code");
        if (!code)
            return std::nullopt;
        rule.action = BlockRule::Action::StatusCode;
        rule.status = *code >= 200 && *code <= 999 ? static_cast<int>(*code) : 403;
    } else if (*type == "networkError") {
        rule.action = BlockRule::Action::NetworkError;
    } else {
        return std::nullopt;
    }
    rule.id = *id;
    rule.name = *name;
    rule.enabled = *enabled;
    rule.url = rulematch::UrlPattern(*pattern);
    return rule;
}

} // namespace

std::optional<std::vector<BlockRule>> readBlockRules(const char* text) {
    return readRuleArray<BlockRule>(text, readBlockRule);
}

} // namespace ostrevo::core::rules

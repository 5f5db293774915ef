#include "rules/BlockRule.h"

#include "rules/RuleJson.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

namespace {

std::optional<BlockRule> readBlockRule(const json& in) {
    if (!in.is_object())
        return std::nullopt;
    const json j = camelKeys(in);
    BlockRule rule;
    const json* action = present(j, "action");
    if (!readUrlRule(j, rule) || !action || !action->is_object())
        return std::nullopt;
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
    return rule;
}

} // namespace

std::optional<std::vector<BlockRule>> readBlockRules(const char* text) {
    return readRuleArray<BlockRule>(text, readBlockRule);
}

} // namespace ostrevo::core::rules

#include "rules/BreakpointRule.h"

#include "base/Log.h"
#include "rules/RuleJson.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

std::optional<BreakpointRule> readBreakpointRule(const json& in) {
    if (!in.is_object())
        return std::nullopt;
    const json j = camelKeys(in);
    const json* id = present(j, "id");
    const json* name = present(j, "name");
    if (!id || !id->is_string() || !name || !name->is_string())
        return std::nullopt;
    for (const char* k : {"isEnabled", "breakOnRequest", "breakOnResponse"})
        if (!presentBool(j, k))
            return std::nullopt;
    const json* rawConditions = present(j, "conditions");
    if (!rawConditions || !rawConditions->is_object())
        return std::nullopt;
    const json conditions = camelKeys(*rawConditions);

    BreakpointRule rule;
    nlohmann::ordered_json out;
    out["id"] = *id;
    out["name"] = *name;
    out["is_enabled"] = j["isEnabled"];
    out["break_on_request"] = j["breakOnRequest"];
    out["break_on_response"] = j["breakOnResponse"];
    auto outConditions = nlohmann::ordered_json::object();
    for (auto [key, wire] :
         {std::pair{"urlPattern", "url_pattern"}, std::pair{"method", "method"}, std::pair{"host", "host"},
          std::pair{"statusCode", "status_code"}, std::pair{"bodyPattern", "body_pattern"}}) {
        const json* v = present(conditions, key);
        if (!v)
            continue;
        const bool isStatus = std::string_view(key) == "statusCode";
        if (isStatus ? !v->is_number_integer() : !v->is_string())
            return std::nullopt;
        outConditions[wire] = *v;
    }
    out["conditions"] = std::move(outConditions);

    rule.id = id->get<std::string>();
    rule.enabled = j["isEnabled"].get<bool>();
    rule.onRequest = j["breakOnRequest"].get<bool>();
    rule.onResponse = j["breakOnResponse"].get<bool>();
    if (const auto* p = presentString(conditions, "urlPattern")) {
        rule.url.emplace(*p);
        if (!rule.url->valid())
            log::info("Breakpoints", "rule " + rule.id + ": invalid regular expression, it never matches");
    }
    if (const auto* p = presentString(conditions, "host")) {
        rule.host.emplace(*p, rulematch::UrlPattern::Mode::Host);
        if (!rule.host->valid())
            log::info("Breakpoints", "rule " + rule.id + ": invalid host expression, it never matches");
    }
    if (const auto* m = presentString(conditions, "method"))
        rule.method.emplace(*m);
    rule.status = presentInt64(conditions, "statusCode");
    if (const auto* b = presentString(conditions, "bodyPattern"))
        rule.body = *b;
    rule.json = dumpJson(out);
    return rule;
}

} // namespace ostrevo::core::rules

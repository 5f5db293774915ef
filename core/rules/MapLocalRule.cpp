#include "rules/MapLocalRule.h"

#include "base/Log.h"
#include "rules/RuleJson.h"
#include "store/Entry.h"

namespace ostrevo::core::rules {

using json = nlohmann::json;

std::optional<MapLocalRule> readMapLocalRule(const json& in) {
    if (!in.is_object())
        return std::nullopt;
    const json j = camelKeys(in);
    for (const char* k : {"id", "method", "url", "path", "host", "contentType"})
        if (!presentString(j, k))
            return std::nullopt;
    const auto code = presentInt64(j, "statusCode");
    if (!code)
        return std::nullopt;
    nlohmann::ordered_json out;
    out["id"] = j["id"];
    const json* name = present(j, "name");
    if (name && !name->is_string())
        return std::nullopt;
    out["name"] = name ? *name : json("Untitled");
    for (const char* k : {"method", "url", "path", "host"})
        out[k] = j[k];
    const json* mode = present(j, "matchMode");
    if (mode && (!mode->is_string() || (*mode != "exact" && *mode != "wildcard")))
        return std::nullopt;
    out["match_mode"] = mode ? *mode : json("exact");
    for (auto [key, fallback] : {std::pair{"includeSubpaths", false}, std::pair{"isEnabled", true}}) {
        const json* v = present(j, key);
        if (v && !v->is_boolean())
            return std::nullopt;
        out[camelToSnake(key)] = v ? *v : json(fallback);
    }
    out["status_code"] = j["statusCode"];
    out["content_type"] = j["contentType"];
    for (const char* k : {"responseBody", "responseFilePath", "bodyPattern"}) {
        const json* v = present(j, k);
        if (!v)
            continue;
        if (!v->is_string())
            return std::nullopt;
        out[camelToSnake(k)] = *v;
    }
    if (const json* created = present(j, "createdAt")) {
        if (!created->is_number())
            return std::nullopt;
        out["created_at"] = *created;
    } else {
        out["created_at"] = static_cast<double>(nowMs()) / 1000.0 - 978307200.0; // seconds since 2001
    }

    MapLocalRule rule;
    rule.id = out["id"].get<std::string>();
    rule.match.method = out["method"].get<std::string>();
    rule.match.url = out["url"].get<std::string>();
    rule.match.path = out["path"].get<std::string>();
    rule.match.host = out["host"].get<std::string>();
    rule.match.mode =
        out["match_mode"] == "wildcard" ? rulematch::MapLocalMode::Wildcard : rulematch::MapLocalMode::Exact;
    rule.match.includeSubpaths = out["include_subpaths"].get<bool>();
    rule.match.isEnabled = out["is_enabled"].get<bool>();
    if (out.contains("body_pattern"))
        rule.match.bodyPattern = out["body_pattern"].get<std::string>();
    if (*code >= 200 && *code <= 999) {
        rule.status = static_cast<int>(*code);
    } else {
        rule.status = 500;
        rule.statusText = "Invalid status code " + std::to_string(*code) + " in Map Local rule";
    }
    const auto& type = out["content_type"].get_ref<const std::string&>();
    if (hasLineBreakOrNul(type))
        log::info("MapLocal", "content type of rule " + rule.id + " dropped: it holds a line break or NUL");
    else if (!type.empty())
        rule.contentType = type;
    if (out.contains("response_body"))
        rule.responseBody = out["response_body"].get<std::string>();
    if (out.contains("response_file_path"))
        rule.responseFilePath = out["response_file_path"].get<std::string>();
    rule.json = dumpJson(out);
    return rule;
}

} // namespace ostrevo::core::rules

// Reading helpers shared by the rule kinds: key forms, presence, integers, header safety.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ostrevo::core::rules {

// "include_subpaths" → "includeSubpaths"; camel keys pass unchanged.
std::string snakeToCamel(std::string_view key);
// "includeSubpaths" → "include_subpaths"
std::string camelToSnake(std::string_view key);
// The object's own keys in camel form (one level).
nlohmann::json camelKeys(const nlohmann::json& object);

std::optional<nlohmann::json> parseJson(const char* text);

struct UrlRule; // rules/RequestView.h

// The keys block and rewrite rules share, in camel form: "id", "name", "urlPattern" and "isEnabled", and
// "method" unless missing or null. False when one of them is missing or not of its type.
bool readUrlRule(const nlohmann::json& camel, UrlRule& out);

// A rule set given as one JSON array, read element by element: nullopt when the text is not an array or an
// element is refused. read(element) returns std::optional<Rule>; a kind that keeps only some valid
// elements passes read(element, out) instead, which appends what it keeps and returns false to refuse.
template <class Rule, class Read>
std::optional<std::vector<Rule>> readRuleArray(const char* text, Read&& read) {
    const auto j = parseJson(text);
    if (!j || !j->is_array())
        return std::nullopt;
    std::vector<Rule> out;
    out.reserve(j->size());
    for (const auto& element : *j) {
        if constexpr (std::is_invocable_r_v<bool, Read&, const nlohmann::json&, std::vector<Rule>&>) {
            if (!read(element, out))
                return std::nullopt;
        } else {
            auto rule = read(element);
            if (!rule)
                return std::nullopt;
            out.push_back(std::move(*rule));
        }
    }
    return out;
}

// The value under key, or nullptr when it is missing or null.
const nlohmann::json* present(const nlohmann::json& object, const char* key);
// Present and a string / a bool / an integer.
const std::string* presentString(const nlohmann::json& object, const char* key);
std::optional<bool> presentBool(const nlohmann::json& object, const char* key);
// An integer value as int64; larger unsigned values saturate, so no value is narrowed unchecked.
std::optional<std::int64_t> presentInt64(const nlohmann::json& object, const char* key);

// An HTTP token (RFC 9110 tchar), not empty.
bool isToken(std::string_view name);
// Whether the text holds CR, LF or NUL: such a header could split a message.
bool hasLineBreakOrNul(std::string_view text);

std::string dumpJson(const nlohmann::ordered_json& j);

} // namespace ostrevo::core::rules

#include "rules/RuleJson.h"

#include "rules/RequestView.h"

#include <limits>

namespace ostrevo::core::rules {

using json = nlohmann::json;

std::string snakeToCamel(std::string_view key) {
    std::string out;
    bool upper = false;
    for (char c : key) {
        if (c == '_') {
            upper = !out.empty();
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

std::string camelToSnake(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            out += '_';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

json camelKeys(const json& object) {
    json out = json::object();
    for (auto it = object.begin(); it != object.end(); ++it)
        out[snakeToCamel(it.key())] = it.value();
    return out;
}

std::optional<json> parseJson(const char* text) {
    if (!text)
        return std::nullopt;
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

bool readUrlRule(const json& camel, UrlRule& out) {
    const auto* id = presentString(camel, "id");
    const auto* name = presentString(camel, "name");
    const auto* pattern = presentString(camel, "urlPattern");
    const auto enabled = presentBool(camel, "isEnabled");
    if (!id || !name || !pattern || !enabled)
        return false;
    const json* method = present(camel, "method");
    if (method && !method->is_string())
        return false;
    out.id = *id;
    out.name = *name;
    out.enabled = *enabled;
    out.url = rulematch::UrlPattern(*pattern);
    if (method)
        out.method = MethodFilter(method->get_ref<const std::string&>());
    return true;
}

const json* present(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const std::string* presentString(const json& object, const char* key) {
    const json* v = present(object, key);
    return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<bool> presentBool(const json& object, const char* key) {
    const json* v = present(object, key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> presentInt64(const json& object, const char* key) {
    const json* v = present(object, key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return u > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
}

bool isToken(std::string_view name) {
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string dumpJson(const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace ostrevo::core::rules

#include "breakpoints/ExecutedMessages.h"

#include "base/Log.h"
#include "codec/BodyCodec.h"
#include "rulematch/Text.h"
#include "rules/RuleJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace ostrevo::core {
namespace {

using json = nlohmann::ordered_json;

const json* pick(const json& object, const char* snake, const char* camel = nullptr) {
    if (auto it = object.find(snake); it != object.end())
        return &*it;
    if (camel)
        if (auto it = object.find(camel); it != object.end())
            return &*it;
    return nullptr;
}

bool isString(const json* v) {
    return v && v->is_string();
}

// All values 0–255 give those bytes; all integers give their low 8 bits; anything else an empty body.
std::string lenientBody(const json* body) {
    std::string out;
    if (!body || !body->is_array())
        return out;
    for (const auto& v : *body) {
        const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <=
                                                       std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                                 : v.is_number_integer();
        if (!fits)
            return out;
    }
    out.reserve(body->size());
    for (const auto& v : *body)
        out += static_cast<char>(v.get<std::int64_t>() & 0xFF);
    return out;
}

// Headers in the order given; nullopt when a value is not a string.
std::optional<HeaderMap> safeHeaders(const json& object) {
    HeaderMap out;
    bool dropped = false;
    bool host = false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->is_string())
            return std::nullopt;
        const std::string& name = it.key();
        std::string value = it->get<std::string>();
        if (!text::isToken(name) || rules::hasLineBreakOrNul(value)) {
            dropped = true;
            continue;
        }
        // The engine frames the message from the body it sends.
        if (text::equalsIgnoringCase(name, "content-length") ||
            text::equalsIgnoringCase(name, "transfer-encoding"))
            continue;
        if (text::equalsIgnoringCase(name, "host")) {
            if (host)
                continue;
            host = true;
        }
        out.emplace_back(name, std::move(value));
    }
    if (dropped)
        log::rateLimited("Breakpoints", "executed-header",
                         "dropped an edited header whose name is not a token or that holds CR, LF or NUL");
    return out;
}

bool isAbsoluteHttpUrl(std::string_view url) {
    std::size_t rest = 0;
    const std::string head = text::lowered(url.substr(0, 8));
    if (head.starts_with("http://"))
        rest = 7;
    else if (head.starts_with("https://"))
        rest = 8;
    else
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    const auto end = url.find_first_of("/?#", rest);
    return (end == std::string_view::npos ? url.size() : end) > rest;
}

std::optional<json> parseObject(std::string_view text) {
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

} // namespace

std::optional<ExecutedRequest> readExecutedRequest(std::string_view text, const RecordedRequest& paused) {
    const auto j = parseObject(text);
    if (!j)
        return std::nullopt;
    const json* method = pick(*j, "method");
    const json* url = pick(*j, "url");
    const json* headers = pick(*j, "headers");
    const json* timestamp = pick(*j, "timestamp");
    if (!isString(method) || !isString(url) || !isString(pick(*j, "path")) ||
        !isString(pick(*j, "version")) || !headers || !headers->is_object() || !timestamp ||
        !timestamp->is_number_unsigned())
        return std::nullopt;
    auto safe = safeHeaders(*headers);
    if (!safe)
        return std::nullopt;
    ExecutedRequest out;
    out.method = method->get<std::string>();
    if (!text::isToken(out.method)) {
        log::rateLimited("Breakpoints", "executed-method",
                         "kept the paused method: the edited one is not a token");
        out.method = paused.method;
    }
    out.url = url->get<std::string>();
    if (!isAbsoluteHttpUrl(out.url)) {
        log::rateLimited("Breakpoints", "executed-url",
                         "kept the paused url: the edited one is not absolute http(s)");
        out.url = paused.url;
    }
    out.headers = std::move(*safe);
    out.body = lenientBody(pick(*j, "body"));
    return out;
}

std::optional<ExecutedResponse> readExecutedResponse(std::string_view text, const RecordedResponse& paused) {
    const auto j = parseObject(text);
    if (!j)
        return std::nullopt;
    const json* status = pick(*j, "status_code", "statusCode");
    const json* reason = pick(*j, "status_text", "statusText");
    const json* headers = pick(*j, "headers");
    const json* timestamp = pick(*j, "timestamp");
    if (!status || !status->is_number_integer() || !isString(reason) || !isString(pick(*j, "version")) ||
        !headers || !headers->is_object() || !timestamp || !timestamp->is_number_unsigned())
        return std::nullopt;
    auto safe = safeHeaders(*headers);
    if (!safe)
        return std::nullopt;
    ExecutedResponse out;
    const bool fits =
        status->is_number_unsigned() ? status->get<std::uint64_t>() <= 999 : status->get<std::int64_t>() >= 0;
    const std::int64_t code = fits ? status->get<std::int64_t>() : -1;
    out.statusCode = code >= 200 && code <= 999 ? static_cast<int>(code) : paused.statusCode;
    out.statusText = reason->get<std::string>();
    if (out.statusText.empty() || rules::hasLineBreakOrNul(out.statusText) || out.statusCode != code)
        out.statusText = std::string(codec::reasonPhrase(out.statusCode));
    out.headers = std::move(*safe);
    out.body = lenientBody(pick(*j, "body"));
    return out;
}

} // namespace ostrevo::core

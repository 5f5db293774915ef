#include "pipeline/HookMessages.h"

#include "http/HeaderSafety.h"
#include "http/Wire.h"
#include "pipeline/MessageBody.h"
#include "rulematch/Text.h"

#include "codec/BodyCodec.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace ostrevo::core::pipeline {

namespace http = boost::beast::http;
using json = nlohmann::json;

namespace {

// Bytes read as UTF-8; every maximal ill-formed subpart becomes U+FFFD.
std::string utf8WithReplacement(std::string_view in) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            length = 3;
        } else if (c == 0xED) {
            length = 3;
            high = 0x9F; // no surrogates
        } else if (c == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
        } else if (c == 0xF4) {
            length = 4;
            high = 0x8F; // nothing past U+10FFFF
        }
        std::size_t j = i + 1;
        for (std::size_t k = 1; k < length && j < in.size(); ++k, ++j) {
            const auto b = static_cast<unsigned char>(in[j]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                break;
        }
        if (length != 0 && j - i == length)
            out.append(in.substr(i, length));
        else
            out += kReplacement;
        i = j;
    }
    return out;
}

std::string bodyText(MessageBody& body) {
    const std::string* decoded = body.decoded();
    return utf8WithReplacement(decoded ? *decoded : body.bytes());
}

HeaderMap sentHeaders(const HeaderFields& fields) {
    HeaderMap headers = wire::joinedHeaders(fields);
    for (auto& [name, value] : headers) {
        name = utf8WithReplacement(name);
        value = utf8WithReplacement(value);
    }
    return headers;
}

nlohmann::ordered_json headersJson(const HeaderMap& headers) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers)
        out[name] = value;
    return out;
}

// The engine frames the body itself, whatever a script says about it.
bool isFraming(std::string_view name) {
    return text::equalsIgnoringCase(name, "content-length") ||
           text::equalsIgnoringCase(name, "transfer-encoding");
}

bool isSetCookie(std::string_view name) {
    return text::equalsIgnoringCase(name, "set-cookie");
}

// The lines a header value becomes: Set-Cookie values were joined with line feeds, so they split back.
std::vector<std::string_view> linesOf(std::string_view name, std::string_view value) {
    std::vector<std::string_view> lines;
    if (!isSetCookie(name)) {
        lines.push_back(value);
        return lines;
    }
    std::size_t start = 0;
    for (auto lf = value.find('\n'); lf != std::string_view::npos; lf = value.find('\n', start)) {
        lines.push_back(value.substr(start, lf - start));
        start = lf + 1;
    }
    lines.push_back(value.substr(start));
    return lines;
}

// Every line safe, or the header is left as it was.
bool safeLines(std::string_view name, const std::vector<std::string_view>& lines) {
    for (auto line : lines)
        if (!wire::acceptHeader(name, line))
            return false;
    return true;
}

void putHeader(HeaderFields& fields, std::string_view name, std::string_view value, bool replace) {
    const auto lines = linesOf(name, value);
    if (!safeLines(name, lines))
        return;
    if (replace || text::equalsIgnoringCase(name, "host"))
        fields.erase(name);
    for (auto line : lines)
        fields.insert(name, line);
}

const HeaderMap::value_type* findExact(const HeaderMap& headers, std::string_view name) {
    for (const auto& h : headers)
        if (h.first == name)
            return &h;
    return nullptr;
}

void applyHeaders(const json& result, const HookMessage& sent, HeaderFields& fields) {
    const auto it = result.find("headers");
    if (it == result.end() || !it->is_object())
        return;
    for (const auto& [name, value] : it->items())
        if (!value.is_string())
            return;
    // Removals and changes first, so a new spelling of a removed name is not removed again.
    for (const auto& [name, value] : sent.headers) {
        if (isFraming(name))
            continue;
        const auto back = it->find(name);
        if (back == it->end())
            fields.erase(name);
        else if (back->get_ref<const std::string&>() != value)
            putHeader(fields, name, back->get_ref<const std::string&>(), true);
    }
    for (const auto& [name, value] : it->items())
        if (!findExact(sent.headers, name) && !isFraming(name))
            putHeader(fields, name, value.get_ref<const std::string&>(), false);
}

void applyBody(const json& result, const HookMessage& sent, HeaderFields& fields, MessageBody& body) {
    const auto it = result.find("body");
    if (it == result.end() || !it->is_string())
        return;
    const auto& text = it->get_ref<const std::string&>();
    // Equal text keeps the original bytes: binary and compressed bodies survive a script that left them.
    if (text != sent.body)
        body.replace(text, fields);
}

std::optional<json> parsedObject(std::string_view result) {
    json parsed = json::parse(result, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<std::int64_t> integerOf(const json& j) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer())
        return j.get<std::int64_t>();
    return std::nullopt;
}

} // namespace

HookMessage requestHookMessage(std::string_view url, std::string_view method, const HeaderFields& fields,
                               MessageBody& body) {
    HookMessage m;
    m.headers = sentHeaders(fields);
    m.body = bodyText(body);
    nlohmann::ordered_json j;
    j["url"] = utf8WithReplacement(url);
    j["method"] = utf8WithReplacement(method);
    j["headers"] = headersJson(m.headers);
    j["body"] = m.body;
    m.json = j.dump();
    return m;
}

HookMessage responseHookMessage(int status, const HeaderFields& fields, MessageBody& body) {
    HookMessage m;
    m.headers = sentHeaders(fields);
    m.body = bodyText(body);
    nlohmann::ordered_json j;
    j["statusCode"] = status;
    j["headers"] = headersJson(m.headers);
    j["body"] = m.body;
    m.json = j.dump();
    return m;
}

bool applyRequestHookResult(std::string_view result, const HookMessage& sent, std::string& url,
                            std::string& method, HeaderFields& fields, MessageBody& body) {
    const auto parsed = parsedObject(result);
    if (!parsed)
        return false;
    if (const auto it = parsed->find("url"); it != parsed->end() && it->is_string()) {
        // The url as sent may have had bytes replaced to make it UTF-8; only a real change retargets.
        const auto& next = it->get_ref<const std::string&>();
        if (next != utf8WithReplacement(url) && wire::isAbsoluteHttpUrl(next))
            url = next;
    }
    if (const auto it = parsed->find("method");
        it != parsed->end() && it->is_string() && wire::isMethodToken(it->get_ref<const std::string&>()))
        method = it->get<std::string>();
    applyHeaders(*parsed, sent, fields);
    applyBody(*parsed, sent, fields, body);
    return true;
}

bool applyResponseHookResult(std::string_view result, const HookMessage& sent, StatusLine& status,
                             HeaderFields& fields, MessageBody& body) {
    const auto parsed = parsedObject(result);
    if (!parsed)
        return false;
    if (const auto it = parsed->find("statusCode"); it != parsed->end()) {
        if (const auto code = integerOf(*it)) {
            const int next = wire::hookStatus(*code, status.code);
            if (next != status.code) {
                status.code = next;
                status.reason = std::string(codec::reasonPhrase(next));
            }
        }
    }
    applyHeaders(*parsed, sent, fields);
    applyBody(*parsed, sent, fields, body);
    return true;
}

} // namespace ostrevo::core::pipeline

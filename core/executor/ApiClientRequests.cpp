#include "executor/ApiClientRequests.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace ostrevo::core {

using json = nlohmann::json;

namespace {

// ---- text helpers (UTF-8) ----

bool isTrimSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trim(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isTrimSpace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isTrimSpace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lower case for the scripts people name collections in (Latin, Greek, Cyrillic); other characters unchanged.
char32_t lowerCodePoint(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
        // Capitals sit on even code points except in 0x139-0x148 and 0x179-0x17E.
        const bool evenPairs = (c < 0x138) || (c > 0x149 && c < 0x178);
        if (evenPairs ? (c % 2 == 0) : (c % 2 == 1))
            return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
            cp =
                ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            len = 4;
        } else {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        appendUtf8(out, lowerCodePoint(cp));
        i += len;
    }
    return out;
}

std::string stringMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// ---- HTTP syntax ----

bool isTokenChar(unsigned char c) {
    if (std::isalnum(c))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

std::string percentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

struct SplitUrl {
    std::string beforeFragment; // scheme://authority/path?query
    std::string fragment;       // with its "#", or empty
    std::string pathAndQuery;   // origin-form
};

std::optional<SplitUrl> checkUrl(const std::string& url) {
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F)
            return std::nullopt;
    }
    const auto sep = url.find("://");
    if (sep == std::string::npos)
        return std::nullopt;
    const std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    const size_t authorityStart = sep + 3;
    size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || host == "[]")
        return std::nullopt;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        port.size() > 5)
        return std::nullopt;
    SplitUrl out;
    const auto hash = url.find('#', authorityEnd);
    out.beforeFragment = hash == std::string::npos ? url : url.substr(0, hash);
    out.fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    out.pathAndQuery = out.beforeFragment.substr(std::min(authorityEnd, out.beforeFragment.size()));
    return out;
}

std::string errorReply(const std::string& text) {
    return json{{"error", text}}.dump();
}

struct Row {
    std::string key;
    std::string value;
    bool enabled = false;
};

std::optional<std::vector<Row>> readRows(const json& payload, const char* key) {
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_array())
        return std::nullopt;
    std::vector<Row> rows;
    for (const json& r : *it) {
        if (!r.is_object())
            return std::nullopt;
        const auto k = r.find("key");
        const auto v = r.find("value");
        const auto e = r.find("isEnabled");
        if (k == r.end() || !k->is_string() || v == r.end() || !v->is_string() || e == r.end() ||
            !e->is_boolean())
            return std::nullopt;
        rows.push_back({k->get<std::string>(), v->get<std::string>(), e->get<bool>()});
    }
    return rows;
}

std::string randomHex16() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[i] = hex[value & 0xF];
        value >>= 4;
    }
    return out;
}

std::string multipartBody(const std::string& text, const std::string& boundary, bool& any) {
    std::string out;
    size_t start = 0;
    any = false;
    while (start <= text.size()) {
        size_t end = text.find_first_of("&\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            const std::string key = eq == std::string::npos ? piece : piece.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
            out += "--" + boundary + "\r\n";
            out += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
            out += value + "\r\n";
            any = true;
        }
        if (end == text.size())
            break;
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

void withQueryRows(const SplitUrl& split, const std::vector<Row>& query, std::string& finalUrl,
                   std::string& pathAndQuery) {
    std::string pairs;
    for (const Row& r : query) {
        if (!r.enabled || trim(r.key).empty())
            continue;
        if (!pairs.empty())
            pairs += '&';
        pairs += percentEncode(r.key) + "=" + percentEncode(r.value);
    }
    std::string base = split.beforeFragment;
    pathAndQuery = split.pathAndQuery;
    if (!pairs.empty()) {
        std::string joiner;
        if (base.find('?') == std::string::npos)
            joiner = "?";
        else if (base.back() != '?' && base.back() != '&')
            joiner = "&";
        base += joiner + pairs;
        pathAndQuery += joiner + pairs;
    }
    finalUrl = base + split.fragment;
    if (pathAndQuery.empty() || pathAndQuery.front() != '/')
        pathAndQuery = "/" + pathAndQuery;
}

// The refusal's text when a row cannot be sent.
std::optional<std::string> readHeaderRows(const std::vector<Row>& rows, Headers& headers) {
    for (const Row& r : rows) {
        const std::string name = trim(r.key);
        if (!r.enabled || name.empty())
            continue;
        if (!isToken(name) || r.value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return "Invalid header: " + name;
        const std::string lowered = lower(name);
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return lower(h.first) == lowered; });
        if (it == headers.end())
            headers.emplace_back(name, r.value);
        else if (lowered == "cookie")
            it->second += "; " + r.value;
        else
            *it = {name, r.value};
    }
    return std::nullopt;
}

// The body as sent, with the Content-Type its kind implies unless a row gave one; false for an unknown kind.
bool encodeBody(const std::string& bodyType, std::string& body, Headers& headers) {
    const bool hasContentType = std::any_of(headers.begin(), headers.end(),
                                            [](const auto& h) { return lower(h.first) == "content-type"; });
    if (bodyType == "Form Data") {
        if (!hasContentType) {
            const std::string boundary = "----QuenloftFormBoundary" + randomHex16();
            bool any = false;
            std::string encoded = multipartBody(body, boundary, any);
            if (any) {
                body = std::move(encoded);
                headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
            } else {
                body.clear();
            }
        }
        return true;
    }
    if (bodyType == "JSON" || bodyType == "x-www-form-urlencoded" || bodyType == "Raw") {
        if (!hasContentType && !body.empty()) {
            if (bodyType == "JSON")
                headers.emplace_back("Content-Type", "application/json");
            else if (bodyType == "x-www-form-urlencoded")
                headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        }
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> groupSavedRequests(std::string_view draftsJson, std::string_view searchText) {
    const json drafts = json::parse(draftsJson, nullptr, false);
    if (drafts.is_discarded() || !drafts.is_array())
        return std::nullopt;
    struct Group {
        std::string host;
        std::string sortKey;
        json items = json::array();
    };
    std::vector<Group> groups;
    const std::string search = lower(trim(searchText));
    for (const json& item : drafts) {
        if (!item.is_object())
            return std::nullopt;
        const std::string folder = trim(stringMember(item, "folderHost"));
        const std::string key = lower(folder);
        if (!search.empty()) {
            bool hit = false;
            for (const char* field : {"name", "method", "url", "folderHost"}) {
                if (lower(stringMember(item, field)).find(search) != std::string::npos) {
                    hit = true;
                    break;
                }
            }
            if (!hit)
                continue;
        }
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.sortKey == key; });
        if (it == groups.end()) {
            groups.push_back({folder, key, json::array()});
            it = groups.end() - 1;
        }
        it->items.push_back(item);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return lower(a.host) < lower(b.host); });
    json out = json::array();
    for (Group& g : groups)
        out.push_back(json{{"host", g.host}, {"items", std::move(g.items)}});
    return out.dump();
}

std::string buildApiClientRequest(std::string_view payloadJson) {
    const json payload = json::parse(payloadJson, nullptr, false);
    if (payload.is_discarded() || !payload.is_object())
        return errorReply("Invalid request payload");
    for (const char* key : {"method", "url", "body", "bodyType"}) {
        const auto it = payload.find(key);
        if (it == payload.end() || !it->is_string())
            return errorReply("Invalid request payload");
    }
    const auto query = readRows(payload, "query");
    const auto headerRows = readRows(payload, "headers");
    if (!query || !headerRows)
        return errorReply("Invalid request payload");

    // 1. Method.
    const std::string rawMethod = payload["method"].get<std::string>();
    std::string method = trim(rawMethod);
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (method.empty())
        method = "GET";
    if (!isToken(method))
        return errorReply("Invalid method: " + rawMethod);

    // 2. URL: the guard that keeps option-like or non-HTTP text away from the sender.
    const std::string rawUrl = payload["url"].get<std::string>();
    const std::string url = trim(rawUrl);
    if (url.empty())
        return errorReply("Invalid URL: (empty)");
    const auto split = checkUrl(url);
    if (!split)
        return errorReply("Invalid URL: " + rawUrl);

    // 3. Query rows after the URL's own query, fragment last.
    std::string finalUrl;
    std::string pathAndQuery;
    withQueryRows(*split, *query, finalUrl, pathAndQuery);

    // 4. Headers: a later row replaces an earlier one, Cookie rows are joined.
    Headers headers;
    if (auto refused = readHeaderRows(*headerRows, headers))
        return errorReply(*refused);

    // 5. Body.
    const std::string bodyType = payload["bodyType"].get<std::string>();
    std::string body = payload["body"].get<std::string>();
    if (!encodeBody(bodyType, body, headers))
        return errorReply("Invalid body type: " + bodyType);

    json headerObject = json::object();
    for (const auto& [name, value] : headers)
        headerObject[name] = value;
    json bytes = json::array();
    for (char c : body)
        bytes.push_back(static_cast<unsigned char>(c));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return json{{"method", method},
                {"url", finalUrl},
                {"path", pathAndQuery},
                {"version", "HTTP/1.1"},
                {"headers", headerObject},
                {"body", bytes},
                {"timestamp", static_cast<std::uint64_t>(now)}}
        .dump();
}

} // namespace ostrevo::core

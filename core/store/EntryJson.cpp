// The JSON text of entries: the snapshot and full forms, and the request and response alone.
#include "store/EntryJson.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrevo::core {

using namespace std::string_view_literals;
namespace {

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
}

// How many leading bytes of s need no escaping, eight at a time: every header name and value goes through
// here. Each flag below is exact for the lowest byte it marks (borrows only run upwards), so the lowest
// flagged byte of their union is the first that needs escaping.
std::size_t plainPrefix(std::string_view s) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t quote = w ^ (ones * '"');
        const std::uint64_t slash = w ^ (ones * '\\');
        const std::uint64_t flags =
            (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | w) & highs;
        if (flags) {
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
            break;
        }
    }
    while (i < s.size() && !needsEscape(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// Decimal digits without a temporary string.
template <class Number> void appendNumber(std::string& out, Number v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

} // namespace

// ASCII text is escaped inline, plain runs copied whole; anything else goes through nlohmann so invalid
// UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view s) {
    const std::size_t plain = plainPrefix(s);
    if (plain == s.size()) {
        // One growth for the quotes and the text: most strings need no escaping.
        const std::size_t at = out.size();
        out.resize(at + plain + 2);
        char* to = out.data() + at;
        to[0] = '"';
        if (plain)
            std::memcpy(to + 1, s.data(), plain);
        to[plain + 1] = '"';
        return;
    }
    out += '"';
    out.append(s.data(), plain);
    for (std::size_t i = plain; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            out.resize(out.size() - plain - 1);
            nlohmann::json j = std::string(s);
            out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = plain; i < s.size();) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (!needsEscape(u)) {
            std::size_t end = i + 1;
            while (end < s.size() && !needsEscape(static_cast<unsigned char>(s[end])))
                ++end;
            out.append(s.data() + i, end - i);
            i = end;
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n"sv;
            break;
        case '\r':
            out += "\\r"sv;
            break;
        case '\t':
            out += "\\t"sv;
            break;
        case '\b':
            out += "\\b"sv;
            break;
        case '\f':
            out += "\\f"sv;
            break;
        default:
            out += "\\u00"sv;
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    out += '"';
}

namespace {

void appendHeaders(std::string& out, const HeaderMap& headers) {
    out += '{';
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, name);
        out += ':';
        appendJsonString(out, value);
    }
    out += '}';
}

void appendBody(std::string& out, const Body& body, bool full) {
    if (!full || !body || body->empty()) {
        out += "[]"sv;
        return;
    }
    appendBodyArray(out, *body);
}

} // namespace

void appendBodyArray(std::string& out, std::string_view body) {
    // Each byte is at most "255,": write straight into the reserved tail.
    const std::size_t start = out.size();
    out.resize(start + body.size() * 4 + 2);
    char* p = out.data() + start;
    *p++ = '[';
    bool first = true;
    for (unsigned char c : body) {
        if (!first)
            *p++ = ',';
        first = false;
        if (c >= 100) {
            *p++ = static_cast<char>('0' + c / 100);
            *p++ = static_cast<char>('0' + (c / 10) % 10);
        } else if (c >= 10) {
            *p++ = static_cast<char>('0' + c / 10);
        }
        *p++ = static_cast<char>('0' + c % 10);
    }
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

namespace {

void appendRequest(std::string& out, const RecordedRequest& req, bool full, BodyOffsets* offsets) {
    std::size_t* bodyAt = offsets ? &offsets->request : nullptr;
    out += "{\"method\":"sv;
    if (offsets)
        offsets->method = out.size() + 1;
    appendJsonString(out, req.method);
    out += ",\"url\":"sv;
    if (offsets)
        offsets->url = out.size() + 1;
    appendJsonString(out, req.url);
    out += ",\"path\":"sv;
    if (offsets)
        offsets->path = out.size() + 1;
    appendJsonString(out, req.path);
    out += ",\"version\":"sv;
    appendJsonString(out, req.version);
    out += ",\"headers\":"sv;
    appendHeaders(out, req.headers);
    out += ",\"body\":"sv;
    if (bodyAt)
        *bodyAt = out.size();
    appendBody(out, req.body, full);
    out += ",\"timestamp\":"sv;
    appendNumber(out, req.timestamp);
    out += '}';
}

void appendResponse(std::string& out, const RecordedResponse& res, bool full, std::size_t* bodyAt) {
    out += "{\"status_code\":"sv;
    appendNumber(out, std::clamp(res.statusCode, 0, 65535));
    out += ",\"status_text\":"sv;
    appendJsonString(out, res.statusText);
    out += ",\"version\":"sv;
    appendJsonString(out, res.version);
    out += ",\"headers\":"sv;
    appendHeaders(out, res.headers);
    out += ",\"body\":"sv;
    if (bodyAt)
        *bodyAt = out.size();
    appendBody(out, res.body, full);
    out += ",\"timestamp\":"sv;
    appendNumber(out, res.timestamp);
    out += '}';
}

} // namespace

std::string serializeRequest(const RecordedRequest& request) {
    std::string out;
    appendRequest(out, request, true, nullptr);
    return out;
}

std::string serializeResponse(const RecordedResponse& response) {
    std::string out;
    appendResponse(out, response, true, nullptr);
    return out;
}

// Writes the entry into out, which starts empty (offsets count from its start).
void writeEntry(std::string& out, const EntryRecord& r, bool full, BodyOffsets* offsets) {
    std::size_t estimate = 256 + r.request.url.size() * 2;
    for (const auto& [n, v] : r.request.headers)
        estimate += n.size() + v.size() + 6;
    if (r.response)
        for (const auto& [n, v] : r.response->headers)
            estimate += n.size() + v.size() + 6;
    out.reserve(estimate);
    out += "{\"id\":\"e"sv;
    appendNumber(out, r.seq);
    out += "\",\"host\":"sv;
    if (offsets)
        offsets->host = out.size() + 1;
    appendJsonString(out, r.host);
    out += ",\"scheme\":"sv;
    appendJsonString(out, r.scheme);
    out += ",\"request\":"sv;
    appendRequest(out, r.request, full, offsets);
    if (r.response) {
        out += ",\"response\":"sv;
        appendResponse(out, *r.response, full, offsets ? &offsets->response : nullptr);
    }
    if (r.durationMs) {
        out += ",\"duration_ms\":"sv;
        appendNumber(out, *r.durationMs);
    }
    if (r.appName) {
        out += ",\"app_name\":"sv;
        appendJsonString(out, *r.appName);
    }
    // A body cut at the capture limit says so, with the size it had in full.
    if (r.request.cutBodySize) {
        out += ",\"request_body_truncated\":true,\"request_body_size\":"sv;
        appendNumber(out, r.request.cutBodySize);
    }
    if (r.response && r.response->cutBodySize) {
        out += ",\"response_body_truncated\":true,\"response_body_size\":"sv;
        appendNumber(out, r.response->cutBodySize);
    }
    // A body past the memory budget that the body file could not take (a full disk, its limit) is gone: the
    // entry says why.
    if (!r.request.bodyNotKept.empty()) {
        out += ",\"request_body_not_kept\":"sv;
        appendJsonString(out, r.request.bodyNotKept);
    }
    if (r.response && !r.response->bodyNotKept.empty()) {
        out += ",\"response_body_not_kept\":"sv;
        appendJsonString(out, r.response->bodyNotKept);
    }
    if (r.mapLocal)
        out += ",\"map_local\":true"sv;
    if (r.isWebSocket)
        out += ",\"is_websocket\":true"sv;
    if (r.breakpointUserAbort)
        out += ",\"breakpoint_user_abort\":true"sv;
    if (r.receiving)
        out += ",\"receiving\":true"sv;
    out += '}';
}

std::string serializeEntry(const EntryRecord& r, bool full, BodyOffsets* offsets) {
    std::string out;
    writeEntry(out, r, full, offsets);
    return out;
}

} // namespace ostrevo::core

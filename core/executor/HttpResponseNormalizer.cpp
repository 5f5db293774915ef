#include "executor/HttpResponseNormalizer.h"

#include "codec/BodyCodec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace ostrevo::core {

using json = nlohmann::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool lowerEq(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The body's byte array; empty when it is missing or holds a value no integer.
std::string bodyBytes(const json* body) {
    std::string bytes;
    if (body && body->is_array()) {
        bool small = true, fits = true;
        for (const auto& v : *body) {
            if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255)
                continue;
            small = false;
            if (!v.is_number_integer())
                fits = false;
        }
        if (small || fits)
            for (const auto& v : *body)
                bytes += static_cast<char>(v.get<std::int64_t>() & 0xFF);
    }
    return bytes;
}

// The body as the client reads it: de-chunked and decoded, with the headers that named the codings gone and
// the length matching.
void decodeBody(Headers& hs, std::string& bytes) {
    const auto find = [&](std::string_view name) {
        return std::find_if(hs.begin(), hs.end(), [&](const auto& h) { return lowerEq(h.first, name); });
    };
    if (auto te = find("transfer-encoding"); te != hs.end()) {
        if (auto plain = codec::dechunk(bytes))
            bytes = std::move(*plain);
        std::erase_if(hs, [&](const auto& h) { return lowerEq(h.first, "transfer-encoding"); });
    }
    if (auto ce = find("content-encoding"); ce != hs.end()) {
        if (auto decoded = codec::decodeContentEncoding(ce->second, bytes))
            bytes = std::move(*decoded);
        std::erase_if(hs, [&](const auto& h) { return lowerEq(h.first, "content-encoding"); });
    }
    for (auto& h : hs)
        if (lowerEq(h.first, "content-length"))
            h.second = std::to_string(bytes.size());
}

} // namespace

std::optional<std::string> normalizeHttpResponseJson(std::string_view text) {
    auto in = json::parse(text, nullptr, false);
    if (in.is_discarded() || !in.is_object())
        return std::nullopt;
    const auto pick = [&](const char* a, const char* b) -> const json* {
        if (auto it = in.find(a); it != in.end())
            return &*it;
        if (b)
            if (auto it = in.find(b); it != in.end())
                return &*it;
        return nullptr;
    };
    const json* status = pick("status_code", "statusCode");
    const json* statusText = pick("status_text", "statusText");
    const json* version = pick("version", nullptr);
    const json* headers = pick("headers", nullptr);
    const json* timestamp = pick("timestamp", nullptr);
    if (!status || !status->is_number_integer() || !statusText || !statusText->is_string() || !version ||
        !version->is_string() || !headers || !headers->is_object() || !timestamp ||
        !timestamp->is_number_unsigned())
        return std::nullopt;
    const auto code = status->get<std::int64_t>();
    if (code < 0 || code > 65535)
        return std::nullopt;
    for (auto it = headers->begin(); it != headers->end(); ++it)
        if (!it->is_string())
            return std::nullopt;

    std::string bytes = bodyBytes(pick("body", nullptr));
    Headers hs;
    for (auto it = headers->begin(); it != headers->end(); ++it)
        hs.emplace_back(it.key(), it->get<std::string>());
    decodeBody(hs, bytes);

    nlohmann::ordered_json out;
    out["status_code"] = code;
    std::string reason = statusText->get<std::string>();
    if (reason.empty())
        reason = std::string(codec::reasonPhrase(static_cast<int>(code)));
    out["status_text"] = reason;
    const std::string v = version->get<std::string>();
    out["version"] = v.empty() ? "HTTP/1.1" : v;
    out["headers"] = nlohmann::ordered_json::object();
    for (const auto& [n, val] : hs)
        out["headers"][n] = val;
    auto arr = nlohmann::ordered_json::array();
    for (unsigned char c : bytes)
        arr.push_back(static_cast<unsigned>(c));
    out["body"] = std::move(arr);
    out["timestamp"] = *timestamp;
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace ostrevo::core

// JSON recognition and pretty-printing of bodies.
#include "codec/BodyDecoding.h"

#include "PrettyJsonWriter.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <system_error>
#include <thread>

namespace ostrevo::codec {
namespace {

// Objects and arrays nested deeper than this are not parsed: writing them again recurses once per level.
constexpr int kMaxJsonDepth = 512;

// Documents of this size and more are freed on a thread of their own.
constexpr std::size_t kLargeJsonBytes = 1024 * 1024;

bool jsonNestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth) {
                return false;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::json> parseJsonContainer(std::string_view utf8) {
    if (!jsonNestingWithinLimit(utf8)) {
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool looksLikeJSONText(std::string_view utf8) {
    std::size_t b = 0;
    std::size_t e = utf8.size();
    while (b < e && std::isspace(static_cast<unsigned char>(utf8[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(utf8[e - 1]))) {
        --e;
    }
    if (b == e || (utf8[b] != '{' && utf8[b] != '[')) {
        return false; // only objects and arrays count, so no other candidate can pass
    }
    return parseJsonContainer(utf8).has_value();
}

std::optional<std::string> prettyPrintedJson(std::string_view utf8) {
    if (auto fast = fastPrettyPrintedJson(utf8, kMaxJsonDepth)) {
        return fast;
    }
    auto value = parseJsonContainer(utf8);
    if (!value) {
        return std::nullopt;
    }
    std::string pretty = value->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Freeing the nodes of a large document takes about as long as writing it; the text is ready before.
    if (utf8.size() >= kLargeJsonBytes) {
        try {
            std::thread([doomed = std::move(*value)]() mutable { doomed = nullptr; }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: freed here.
        }
    }
    return pretty;
}

} // namespace ostrevo::codec

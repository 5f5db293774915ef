// Pure body decoding shared by the engine and the application (std only, no engine state, no Qt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrevo::codec {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; the first match in list order wins.
std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name);

// Undo a Content-Encoding value ("gzip", "deflate", "br", "identity", stacked "gzip, br" undone right to
// left). "deflate" is tried zlib-wrapped first, then raw. nullopt when a coding is unknown or the data is
// corrupt, or when the output would exceed maxOutput bytes.
std::optional<std::string> decodeContentEncoding(std::string_view encoding, std::string_view body,
                                                 std::size_t maxOutput = 100u * 1024 * 1024);

// Strict chunked transfer decoding (extensions and trailers allowed); nullopt when the framing is invalid.
std::optional<std::string> dechunk(std::string_view body);

struct DecodedBody {
    std::string label;
    std::string text;
    bool isJson = false;
    bool isBinary = false;
};

// The display decoding of a response body, with the same rules and texts as the application's formatter.
DecodedBody decodeResponseBody(int statusCode, const HeaderList& headers, std::string_view body);

// gRPC / grpc-web(-text) framing rendered as text; nullopt when the bytes are not gRPC framing.
std::optional<std::string> decodeGrpc(std::string_view contentType, std::string_view body);

// Standard reason phrase of a status code ("OK", "Not Found"); "" when unknown.
std::string_view reasonPhrase(int statusCode);

} // namespace ostrevo::codec

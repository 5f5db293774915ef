// What the app hands back to resume a paused exchange, read and made safe to put on the wire.
#pragma once

#include "store/Entry.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

struct ExecutedRequest {
    std::string method;
    std::string url; // absolute http or https: decides the target
    // As given, minus lines that could split a message and the framing the engine recomputes.
    HeaderMap headers;
    std::string body;
};

struct ExecutedResponse {
    int statusCode = 200; // 100–999, never 1xx
    std::string statusText;
    HeaderMap headers; // as for the request
    std::string body;
};

// nullopt when the text is not an HttpRequest; a bad method or url keeps the paused one.
std::optional<ExecutedRequest> readExecutedRequest(std::string_view json, const RecordedRequest& paused);
// Snake or camel keys. A status outside 100–999 or 1xx takes the paused one; an empty reason, or one that
// could split the message, becomes the standard phrase.
std::optional<ExecutedResponse> readExecutedResponse(std::string_view json, const RecordedResponse& paused);

} // namespace ostrevo::core

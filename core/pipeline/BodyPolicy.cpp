#include "pipeline/BodyPolicy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace ostrevo::core {

namespace {

std::string lowerTrimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool isStreamType(std::string_view contentType) {
    const std::string type = lowerTrimmed(contentType.substr(0, contentType.find(';')));
    return type == "text/event-stream" || type == "application/x-ndjson" ||
           type == "application/stream+json" || type.starts_with("application/grpc-web") ||
           type == "multipart/x-mixed-replace";
}

bool needsWholeBody(const BodyNeeds& needs, MessageSide side, std::string_view contentType) {
    if (side == MessageSide::request)
        return needs.requestHook || needs.requestBodyEdit || needs.requestStages;
    return (needs.responseHook || needs.responseBodyEdit || needs.responseStages) &&
           !isStreamType(contentType);
}

bool isRelayableTransferCoding(std::string_view codings) {
    int count = 0;
    bool chunked = false;
    std::size_t start = 0;
    while (start <= codings.size()) {
        const auto comma = codings.find(',', start);
        const auto item = lowerTrimmed(
            codings.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty()) {
            ++count;
            chunked = item == "chunked";
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return count == 1 && chunked;
}

bool isForwardableTrailer(std::string_view name) {
    static constexpr std::array<std::string_view, 33> barred = {"host",
                                                                "content-length",
                                                                "transfer-encoding",
                                                                "connection",
                                                                "keep-alive",
                                                                "proxy-connection",
                                                                "te",
                                                                "trailer",
                                                                "upgrade",
                                                                "content-encoding",
                                                                "content-type",
                                                                "content-range",
                                                                "content-location",
                                                                "authorization",
                                                                "proxy-authorization",
                                                                "proxy-authenticate",
                                                                "www-authenticate",
                                                                "set-cookie",
                                                                "cookie",
                                                                "cache-control",
                                                                "expect",
                                                                "max-forwards",
                                                                "pragma",
                                                                "range",
                                                                "if-match",
                                                                "if-none-match",
                                                                "if-modified-since",
                                                                "if-unmodified-since",
                                                                "if-range",
                                                                "age",
                                                                "date",
                                                                "location",
                                                                "vary"};
    const std::string lowered = lowerTrimmed(name);
    if (lowered.empty())
        return false;
    return std::find(barred.begin(), barred.end(), lowered) == barred.end();
}

} // namespace ostrevo::core

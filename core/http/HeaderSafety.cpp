#include "http/HeaderSafety.h"

#include "base/Log.h"
#include "http/Wire.h"
#include "rulematch/Text.h"

#include "codec/BodyCodec.h"

namespace ostrevo::core::wire {

namespace http = boost::beast::http;

namespace {

void logDropped() {
    // Name and value stay out of the log: either may carry the very bytes that made it unsafe, or a secret.
    log::rateLimited("Headers", "unsafe-header",
                     "header dropped: a name that is not a token, or CR, LF or NUL in a name or value");
}

} // namespace

bool isHeaderName(std::string_view name) {
    return text::isToken(name);
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isSafeHeader(std::string_view name, std::string_view value) {
    return isHeaderName(name) && !hasLineBreakOrNul(value);
}

bool acceptHeader(std::string_view name, std::string_view value) {
    if (isSafeHeader(name, value))
        return true;
    logDropped();
    return false;
}

bool setHeaderSafely(HeaderFields& fields, std::string_view name, std::string_view value) {
    if (!acceptHeader(name, value))
        return false;
    fields.set(name, value);
    return true;
}

bool addHeaderSafely(HeaderFields& fields, std::string_view name, std::string_view value) {
    if (!acceptHeader(name, value))
        return false;
    fields.insert(name, value);
    return true;
}

bool isMethodToken(std::string_view method) {
    return text::isToken(method);
}

bool isAbsoluteHttpUrl(std::string_view url) {
    std::string_view rest;
    if (url.size() > 7 && text::equalsIgnoringCase(url.substr(0, 7), "http://"))
        rest = url.substr(7);
    else if (url.size() > 8 && text::equalsIgnoringCase(url.substr(0, 8), "https://"))
        rest = url.substr(8);
    else
        return false;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    const auto end = rest.find_first_of("/?#");
    return parseAuthority(rest.substr(0, end), 80).ok;
}

std::string safeReason(int status, std::string_view reason) {
    if (hasLineBreakOrNul(reason))
        return std::string(codec::reasonPhrase(status));
    return std::string(reason);
}

bool isFinalStatus(std::int64_t status) {
    return status >= 200 && status <= 999;
}

int rewriteStatusOverride(std::int64_t requested) {
    return isFinalStatus(requested) ? static_cast<int>(requested) : 0;
}

int hookStatus(std::int64_t requested, int original) {
    return isFinalStatus(requested) ? static_cast<int>(requested) : original;
}

int executedStatus(std::int64_t requested, int paused) {
    return isFinalStatus(requested) ? static_cast<int>(requested) : paused;
}

StatusAndReason mapLocalStatus(std::int64_t requested) {
    if (isFinalStatus(requested))
        return {static_cast<int>(requested), std::string(codec::reasonPhrase(static_cast<int>(requested)))};
    return {500, "Invalid status code " + std::to_string(requested) + " in Map Local rule"};
}

} // namespace ostrevo::core::wire

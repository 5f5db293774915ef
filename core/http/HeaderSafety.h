#pragma once

// Checks on anything the app, a rule or a script hands the engine to write: nothing from them may split
// a message or put a status on the wire that HTTP does not allow.

#include "http/Heads.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrevo::core::wire {

// A header name: an HTTP token (which never holds CR, LF or NUL).
bool isHeaderName(std::string_view name);
bool hasLineBreakOrNul(std::string_view text);
// A name that is a token and a value without CR, LF or NUL.
bool isSafeHeader(std::string_view name, std::string_view value);

// isSafeHeader, logging (once a minute) a header the caller is about to drop.
bool acceptHeader(std::string_view name, std::string_view value);
// Replace every line of name with one line, or add one more line; an unsafe header is dropped and logged
// (once a minute). False when dropped.
bool setHeaderSafely(HeaderFields& fields, std::string_view name, std::string_view value);
bool addHeaderSafely(HeaderFields& fields, std::string_view name, std::string_view value);

bool isMethodToken(std::string_view method);
// "http://" or "https://" (any case) with a valid authority and nothing that could break a request line.
bool isAbsoluteHttpUrl(std::string_view url);

// The reason as given, or the standard phrase of status when it holds CR, LF or NUL.
std::string safeReason(int status, std::string_view reason);

// A final status: 200–999 (no 1xx, which only a real upgrade may carry).
bool isFinalStatus(std::int64_t status);

// Status fallbacks for every source of a status code.
// A rewrite override outside 200–999 is ignored: 0 means keep the current status.
int rewriteStatusOverride(std::int64_t requested);
// A script's statusCode outside 200–999 keeps the original.
int hookStatus(std::int64_t requested, int original);
// An executed response outside 100–999 or 1xx keeps the paused response's code.
int executedStatus(std::int64_t requested, int paused);

struct StatusAndReason {
    int status = 0;
    std::string reason;
};
// A Map Local rule's status with its standard phrase; a bad code answers 500 with a text naming it.
StatusAndReason mapLocalStatus(std::int64_t requested);

} // namespace ostrevo::core::wire

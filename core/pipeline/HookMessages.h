// The JSON a script hook is sent and how its answer changes the message.
#pragma once

#include "http/Heads.h"
#include "pipeline/StatusLine.h"
#include "store/Entry.h"

#include <string>
#include <string_view>

namespace ostrevo::core::pipeline {

class MessageBody;

// What a hook was sent, kept so its answer can be read as a difference.
struct HookMessage {
    std::string json;  // the hook's argument
    HeaderMap headers; // one value per name, as sent
    std::string body;  // the body string as sent
};

// body is the buffered body: its decoded bytes read as UTF-8 (invalid sequences become U+FFFD), or the raw
// bytes so read when the coding cannot be undone.
HookMessage requestHookMessage(std::string_view url, std::string_view method, const HeaderFields& fields,
                               MessageBody& body);
HookMessage responseHookMessage(int status, const HeaderFields& fields, MessageBody& body);

// Apply an answer; anything missing or of the wrong type keeps what was there. False (nothing changed)
// when the answer is not a JSON object.
bool applyRequestHookResult(std::string_view result, const HookMessage& sent, std::string& url,
                            std::string& method, HeaderFields& fields, MessageBody& body);
bool applyResponseHookResult(std::string_view result, const HookMessage& sent, StatusLine& status,
                             HeaderFields& fields, MessageBody& body);

} // namespace ostrevo::core::pipeline

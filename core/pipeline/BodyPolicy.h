// How the engine moves a message body: whole or as it arrives, and what may travel after it.
#pragma once

#include <string_view>

namespace ostrevo::core {

enum class MessageSide { request, response };

// What the rule state asks of bodies, read once per exchange.
struct BodyNeeds {
    bool requestHook = false;
    bool responseHook = false;
    // A matching rewrite rule edits that side's body.
    bool requestBodyEdit = false;
    bool responseBodyEdit = false;
    // Another pipeline stage that edits the body or pauses on it wants that side whole.
    bool requestStages = false;
    bool responseStages = false;
};

// True when a stage must see the whole body before the message goes on; every other message is relayed
// as it arrives. contentType is the message's Content-Type value.
bool needsWholeBody(const BodyNeeds& needs, MessageSide side, std::string_view contentType);

// Responses that are streams by nature, relayed as they arrive whatever the stages want.
bool isStreamType(std::string_view contentType);

// Transfer-Encoding as one comma-separated list (all lines joined): the engine relays only a lone
// "chunked"; anything else would lose a coding it cannot undo.
bool isRelayableTransferCoding(std::string_view codings);

// A trailer field that may be passed on: none that frame, route, authenticate or control the message.
bool isForwardableTrailer(std::string_view name);

} // namespace ostrevo::core

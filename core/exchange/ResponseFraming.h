// How a response head goes on to the client: the framing of the body after it, and whether the client's
// connection stays open; the head's Connection and Transfer-Encoding are set to match.
#pragma once

#include "http/Heads.h"
#include "relay/BodyRelay.h"

namespace ostrevo::core {

struct ClientFraming {
    Framing framing = Framing::length;
    bool keepClient = false;
};

struct ResponseShape {
    bool buffered = false;     // the body is held whole, and goes with a length
    bool eofDelimited = false; // the origin ends the body by closing
    bool chunked = false;
};

struct ClientShape {
    bool http10 = false;
    bool keepAlive = false;
};

ClientFraming frameForClient(HeaderFields& head, ResponseShape response, ClientShape client);

} // namespace ostrevo::core

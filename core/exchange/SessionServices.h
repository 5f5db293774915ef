// What a client connection's session reads of its listener's services, besides its exchanges' and tunnels':
// made once per listener, as the session's narrow face of them.
#pragma once

#include "pipeline/ExchangeTarget.h"

#include <functional>
#include <string>

namespace ostrevo::core {

class ClientProcessMap;
class Listener;
class LiveConnections;
class Recorder;
class UpstreamPool;

struct SessionServices {
    LiveConnections& connections;           // a stop closes those still open
    const std::string& peerAddressOverride; // tests pose as another device
    const Listener& listener;               // which addresses are this computer's
    UpstreamPool& pool;                     // takes the origin connection a closing client leaves
    ClientProcessMap& processes;
    Recorder& recorder; // told the client's process name once found
    // A target that is this listener: forwarding there would loop.
    std::function<bool(const pipeline::ExchangeTarget&)> isSelf;
};

} // namespace ostrevo::core

// A CONNECT tunnel whose traffic the engine serves itself: what the exchanges inside belong to.
#pragma once

#include "http/Wire.h"

#include <string>

namespace ostrevo::core {

struct Tunnel {
    std::string scheme;    // of the exchanges inside
    std::string authority; // as sent in CONNECT
    wire::Authority target;
};

} // namespace ostrevo::core

// Whether an origin lies on this computer's loopback, handed in by whoever decides who may reach it.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string_view>

namespace ostrevo::core {

struct LoopbackCheck {
    // The address a connection reached.
    bool (*address)(boost::asio::ip::address address) = nullptr;
    // A host as written in a URL, for an origin dialled through the upstream proxy.
    bool (*host)(std::string_view host) = nullptr;
};

} // namespace ostrevo::core

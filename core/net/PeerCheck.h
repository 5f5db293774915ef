// Who may use the proxy: this machine and private, link-local or shared-address networks, never the
// internet (an open proxy that intercepts TLS must not serve it).
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <string_view>

namespace ostrevo::core {

bool isAllowedPeer(boost::asio::ip::address address);
// The same for an address in text form; false when it is not an address.
bool isAllowedPeerAddress(const std::string& address);

// Whether a connection to address stays on this computer's loopback (0.0.0.0 and :: reach it too).
bool reachesLoopback(boost::asio::ip::address address);
// The same for a host as written in a URL: such an address, or a name under "localhost".
bool namesLoopback(std::string_view host);

} // namespace ostrevo::core

// Who may use the proxy: this machine and private, link-local or shared-address networks, never the
// internet (an open proxy that intercepts TLS must not serve it).
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace ostrevo::core {

bool isAllowedPeer(boost::asio::ip::address address);
// The same for an address in text form; false when it is not an address.
bool isAllowedPeerAddress(const std::string& address);

} // namespace ostrevo::core

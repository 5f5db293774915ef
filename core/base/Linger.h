// How a connection ends after an answer that closes it while the client may still be sending (an upload
// refused, an over-long head): closing a socket with unread bytes resets it, and a reset can discard the
// answer before the client has read it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ostrevo::core {

// The client's end is told that nothing more comes, and what it still sends is read and dropped until it
// closes its end too, at most limits::kLingerTime. The socket is left open for its owner to close.
boost::asio::awaitable<void> lingerBeforeClose(boost::asio::ip::tcp::socket& socket);

} // namespace ostrevo::core

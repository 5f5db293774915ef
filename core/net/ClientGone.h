// Notices a client leaving while its exchange waits (on the origin, or paused).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ostrevo::core {

enum class GoneWhen {
    hangUp,       // the connection is closed or reset
    alertOrHangUp // also a TLS alert (close_notify or fatal), for a client that waits for nothing more
};

// Completes true when the client has gone, false when the wait was cancelled. Bytes the client sent
// meanwhile (a pipelined request) stay unread; the socket is then only checked for a hang-up now and then.
boost::asio::awaitable<bool> clientGone(boost::asio::ip::tcp::socket& client, GoneWhen when);

} // namespace ostrevo::core

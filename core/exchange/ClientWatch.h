// Notices a client leaving while the engine waits on the origin for it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace ostrevo::core {

struct Upstream;

// Completes only when the client has gone (closed or reset), and then closes the client and origin
// sockets so that whatever waits on the origin ends at once. Bytes the client sent meanwhile (a
// pipelined request, a TLS alert) stay unread, or are kept in keep (a plain client's request buffer); the
// socket is then only checked for a hang-up now and then.
boost::asio::awaitable<void> watchClient(boost::beast::tcp_stream& client, Upstream& up,
                                         boost::beast::flat_buffer* keep);

} // namespace ostrevo::core

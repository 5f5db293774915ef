// Notices a client leaving while the engine waits on the origin for it.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>

#include <memory>

namespace ostrevo::core {

struct Upstream;

// From construction to destruction: when the client goes (closed or reset), the client and origin sockets
// are closed, so whatever waits on the origin ends at once, and left() turns true. Bytes the client sends
// meanwhile (a pipelined request, a TLS alert) stay unread; the socket is then only checked for a hang-up
// now and then. One readiness wait with a plain handler: no coroutine, nothing run beside the exchange.
// Both sockets must outlive the watch.
class ClientWatch {
public:
    ClientWatch(boost::beast::tcp_stream& client, Upstream& up);
    ~ClientWatch();
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    bool left() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ostrevo::core

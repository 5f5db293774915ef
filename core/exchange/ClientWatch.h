// Notices a client leaving while the engine waits on the origin for it.
#pragma once

#include "base/IntrusiveList.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>

namespace ostrevo::core {

struct Upstream;

// From construction to destruction: when the client goes (closed or reset), the client and origin sockets
// are closed, so whatever waits on the origin ends at once, and left() turns true. A client whose end had
// already come when the watch began (sent with its request) only half-closed: it is not watched. Bytes the
// client sends meanwhile (a pipelined request, a TLS alert) stay unread; the socket is then only checked for a
// hang-up now and then. Most origins answer within milliseconds: on a busy thread a watch starts its wait on the
// client only once it has lasted a few (seen when its I/O thread's next watch comes, or by a timer the thread
// shares, within a tenth of a second), so a quick exchange costs no I/O operation at all; the first watch after
// a quiet spell starts it at once, so a lone exchange leaves no timer to wake its thread.
// One peeking receive with a plain handler: no coroutine, nothing run beside the exchange. Both sockets must
// outlive the watch.
// Its links place it in its thread's list of watches not yet waiting on the client.
class ClientWatch : IntrusiveList::Link {
public:
    ClientWatch(boost::asio::ip::tcp::socket& client, Upstream& up);
    ~ClientWatch();
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    bool left() const;

    struct State;
    struct Waiting;

private:
    friend struct Waiting;
    void arm();

    boost::asio::ip::tcp::socket& client_;
    boost::asio::ip::tcp::socket& origin_;
    std::chrono::steady_clock::time_point since_;
    Waiting* waiting_ = nullptr; // while in its thread's list
    std::shared_ptr<State> state_; // once armed
};

} // namespace ostrevo::core

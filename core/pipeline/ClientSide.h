// What a stage may ask of the client's side of its exchange: waits that end when the client leaves, and
// nothing of its connection or socket.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace ostrevo::core::pipeline {

class ClientSide {
public:
    virtual ~ClientSide() = default;

    // Waits ms; false when the client's connection was closed meanwhile (the proxy stopped).
    virtual boost::asio::awaitable<bool> sleepUnlessClientLeaves(std::chrono::milliseconds ms) = 0;
    // Whether untilClientGone can tell: a client reached through no socket of its own cannot.
    virtual bool watchesClient() const = 0;
    // Ends once the client has gone: closed, reset, or a TLS client's alert. A client that sends more (a
    // pipelined request) is not going away unless it then hangs up.
    virtual boost::asio::awaitable<void> untilClientGone() = 0;
};

} // namespace ostrevo::core::pipeline

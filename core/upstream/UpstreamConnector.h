// Opens connections to origins: directly or through the upstream proxy (its CONNECT for TLS and tunnels),
// with upstream TLS verified for the host, each step bounded by its time-out.
#pragma once

#include "upstream/Upstream.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace ostrevo::core {

struct EngineState;
struct ClientConnection;

class UpstreamConnector {
public:
    explicit UpstreamConnector(EngineState& state);

    // tunnel: a blind CONNECT tunnel (the upstream proxy is asked for a CONNECT even without TLS).
    // The sockets opened are registered with conn, so stop closes them.
    boost::asio::awaitable<std::variant<std::unique_ptr<Upstream>, ConnectFailure>>
    open(ClientConnection& conn, const std::string& host, std::uint16_t port, bool useTls, bool tunnel,
         const std::string& key);

private:
    EngineState& state_;
};

} // namespace ostrevo::core

// Opens connections to origins: directly or through the upstream proxy (its CONNECT for TLS and tunnels),
// with upstream TLS verified for the host, each step bounded by its time-out.
#pragma once

#include "upstream/LoopbackCheck.h"
#include "upstream/Upstream.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ostrevo::core {

class OpenSockets;
class UpstreamSource;
struct UpstreamProxyConfig;

using OpenResult = std::variant<std::unique_ptr<Upstream>, ConnectFailure>;

// Everything one connection attempt depends on.
struct ConnectRequest {
    std::string host; // as in an authority (IPv6 literals in brackets)
    std::uint16_t port = 0;
    bool useTls = false;
    bool tunnel =
        false; // a blind CONNECT tunnel (the upstream proxy is asked for a CONNECT even without TLS)
    std::string key;
    std::shared_ptr<const UpstreamProxyConfig> proxy; // nullptr: direct
    std::shared_ptr<boost::asio::ssl::context> tls;   // the client context that verifies the origin
    // One deadline for every step; without it, each step has the engine's own time-out.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The sockets opened are registered with it, so stop closes them.
    OpenSockets* sockets = nullptr;
    // Tells whether the origin is on this computer's loopback; without it, none is.
    LoopbackCheck loopback;
};

class UpstreamConnector {
public:
    UpstreamConnector(const UpstreamSource& source, LoopbackCheck loopback);

    // With the engine's upstream proxy (unless it bypasses host) and upstream TLS context.
    boost::asio::awaitable<OpenResult> open(OpenSockets& sockets, const std::string& host, std::uint16_t port,
                                            bool useTls, bool tunnel, const std::string& key);

    // Starts TLS with host on a connection open already (as open would have with useTls): one dialled for a
    // tunnel, directly or through the upstream proxy's CONNECT.
    boost::asio::awaitable<OpenResult> secure(OpenSockets& sockets, std::unique_ptr<Upstream> up,
                                              const std::string& host);

    // Runs on the calling coroutine's executor.
    static boost::asio::awaitable<OpenResult> connect(ConnectRequest request);

private:
    const UpstreamSource& source_;
    const LoopbackCheck loopback_;
};

} // namespace ostrevo::core

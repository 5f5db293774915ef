// The proxy's listener: each accepted connection gets a client session (HTTP/1.1 forward proxy, CONNECT,
// interception); stop closes the listener and every connection.
#pragma once

#include "net/PeerCheck.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrevo::core {

class ProxyServices;
struct ProxySources;

class ProxyServer {
public:
    explicit ProxyServer(const ProxySources& sources);
    ~ProxyServer();

    // Opens the listener synchronously; the error text on failure.
    std::optional<std::string> listen(const std::string& bindAddress, std::uint16_t port);
    // Closes the listener (waits for it) and every connection (asynchronously).
    void stop();
    std::uint16_t boundPort() const;
    bool running() const;

private:
    std::shared_ptr<ProxyServices> services_;
};

} // namespace ostrevo::core

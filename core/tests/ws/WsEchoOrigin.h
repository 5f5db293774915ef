// A WebSocket echo origin on 127.0.0.1 (plain or TLS) that offers permessage-deflate, as real servers do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrevo::test {

// Echoes every message in kind. The text "server-ping" first makes it send a ping "hi" of its own.
class WsEchoOrigin {
public:
    explicit WsEchoOrigin(bool tls = false);
    ~WsEchoOrigin();
    std::uint16_t port() const { return port_; }
    // Sec-WebSocket-Extensions of every handshake request it received.
    std::vector<std::string> extensionOffers() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace ostrevo::test

// The listening socket: dual stack (or the given address), the peer check on accept, connections spread
// over the I/O threads.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrevo::core {

struct ListeningTcp;

class Listener {
public:
    // Called on the accepted socket's own executor for every peer that passed the check.
    // The accepted socket and its peer, as accept gave it.
    using Accept = std::function<void(boost::asio::ip::tcp::socket, boost::asio::ip::tcp::endpoint)>;

    // Connections are spread over io, one context after another.
    explicit Listener(std::vector<boost::asio::io_context*> io);
    ~Listener();

    // Binds and listens synchronously; the error text on failure.
    std::optional<std::string> open(const std::string& bindAddress, std::uint16_t port);
    // Accepts until close; onAccept is kept for that long.
    void start(Accept onAccept);
    // Closes the socket and waits (briefly) until that is done. False when it was not listening.
    bool close();

    std::uint16_t port() const { return port_; }
    bool running() const { return running_; }
    // Whether address is one of this machine's (read once when listening began).
    bool isLocalAddress(const boost::asio::ip::address& address) const;

private:
    std::vector<boost::asio::io_context*> io_;
    std::unique_ptr<boost::asio::basic_socket_acceptor<ListeningTcp>> acceptor_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint16_t> port_{0};
    std::vector<boost::asio::ip::address> localAddresses_;
};

} // namespace ostrevo::core

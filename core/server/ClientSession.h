// One client connection: reads its requests one after another on the kept-alive connection and hands each to
// its exchange (or a CONNECT to its tunnel).
#pragma once

#include "exchange/ExchangeSession.h"
#include "relay/Streams.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

class ProxyServices;
struct ClientConnection;
struct SessionServices;
struct TunnelServices;
struct Tunnel;
struct Upstream;

class ClientSession : public ExchangeSession {
public:
    // Keeps services alive and reads only the session's, the tunnel's and the exchange's faces of them.
    ClientSession(const std::shared_ptr<ProxyServices>& services,
                  std::shared_ptr<ClientConnection> connection);

    // Serves an accepted connection until it closes.
    static boost::asio::awaitable<void> run(std::shared_ptr<ProxyServices> services,
                                            boost::asio::ip::tcp::socket socket,
                                            boost::asio::ip::tcp::endpoint remote);

    // Reads and serves requests on client until it closes; tunnel names the CONNECT they arrive through.
    template <class Stream>
    boost::asio::awaitable<void> serveHttp(Stream& client, boost::beast::flat_buffer& buf,
                                           const Tunnel* tunnel);

    const TunnelServices& tunnelServices() const { return *tunnel_; }
    // For work that may outlive the tunnel that started it (a connection opened ahead of need).
    const std::shared_ptr<const TunnelServices>& sharedTunnelServices() const { return tunnel_; }

private:
    std::shared_ptr<const SessionServices> session_;
    std::shared_ptr<const TunnelServices> tunnel_;

    void lookUpAppName(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp::endpoint& remote);
};

} // namespace ostrevo::core

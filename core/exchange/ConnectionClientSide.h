// The client's side of an exchange as its stages see it, over the client's connection and socket.
#pragma once

#include "pipeline/ClientSide.h"

#include <boost/asio/ip/tcp.hpp>

namespace ostrevo::core {

struct ClientConnection;

class ConnectionClientSide final : public pipeline::ClientSide {
public:
    // socket may be null (no client socket to watch); both outlive this.
    ConnectionClientSide(ClientConnection& connection, boost::asio::ip::tcp::socket* socket)
        : connection_(connection), socket_(socket) {}

    boost::asio::awaitable<bool> sleepUnlessClientLeaves(std::chrono::milliseconds ms) override;
    bool watchesClient() const override { return socket_ != nullptr; }
    boost::asio::awaitable<void> untilClientGone() override;

private:
    ClientConnection& connection_;
    boost::asio::ip::tcp::socket* socket_;
};

} // namespace ostrevo::core

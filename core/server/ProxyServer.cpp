#include "server/ProxyServer.h"

#include "exchange/ProxyServices.h"
#include "net/ClientConnection.h"
#include "net/Listener.h"
#include "server/ClientSession.h"

#include <boost/asio.hpp>

namespace ostrevo::core {

namespace asio = boost::asio;

ProxyServer::ProxyServer(const ProxySources& sources) : services_(std::make_shared<ProxyServices>(sources)) {}

ProxyServer::~ProxyServer() {
    stop();
}

std::optional<std::string> ProxyServer::listen(const std::string& bindAddress, std::uint16_t port) {
    if (auto error = services_->listener().open(bindAddress, port))
        return error;
    // Stop closed the pool; a start after it keeps origin connections again.
    services_->pool().reopen();
    services_->listener().start([services = services_](asio::ip::tcp::socket socket,
                                                       asio::ip::tcp::endpoint peer, Listener::Seat seat) {
        auto ex = socket.get_executor();
        // The seat is given up once the session ends.
        asio::co_spawn(ex, ClientSession::run(services, std::move(socket), peer),
                       [seat = std::move(seat)](std::exception_ptr) {});
    });
    return std::nullopt;
}

void ProxyServer::stop() {
    auto services = services_;
    if (!services->listener().close())
        return;
    for (auto& c : services->liveConnections())
        asio::post(c->executor, [c] { c->closeAll(); });
    services->pool().close();
}

std::uint16_t ProxyServer::boundPort() const {
    return services_->listener().port();
}

bool ProxyServer::running() const {
    return services_->listener().running();
}

} // namespace ostrevo::core

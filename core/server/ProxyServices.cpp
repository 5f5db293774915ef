#include "server/ProxyServices.h"

#include "EngineState.h"
#include "http/Wire.h"

#include <boost/asio/ip/address.hpp>

namespace ostrevo::core {

ProxyServices::ProxyServices(EngineState& s)
    : state(s), processes(std::make_shared<ClientProcessMap>(s.pool->get_executor())), listener(s),
      connector(s), pipeline(s) {}

bool ProxyServices::isSelf(const pipeline::ExchangeTarget& t) const {
    if (t.port != listener.port())
        return false;
    if (t.host == "localhost")
        return true;
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(wire::bareHost(t.host), ec);
    if (ec)
        return false;
    if (addr.is_loopback() || addr.is_unspecified())
        return true;
    return listener.isLocalAddress(addr);
}

BodyNeeds ProxyServices::bodyNeeds() const {
    BodyNeeds needs;
    needs.requestHook = state.rules->requestHook.load() != nullptr;
    needs.responseHook = state.rules->responseHook.load() != nullptr;
    return needs;
}

void ProxyServices::track(const std::shared_ptr<ClientConnection>& connection) {
    std::lock_guard lock(connectionsMutex_);
    connections_[connection.get()] = connection;
}

void ProxyServices::untrack(ClientConnection* connection) {
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(connection);
}

std::vector<std::shared_ptr<ClientConnection>> ProxyServices::liveConnections() {
    std::vector<std::shared_ptr<ClientConnection>> live;
    std::lock_guard lock(connectionsMutex_);
    for (auto& [raw, weak] : connections_)
        if (auto c = weak.lock())
            live.push_back(std::move(c));
    return live;
}

bool ProxyServices::firstLoopbackRefusal(const std::string& peer) {
    std::lock_guard lock(refusedMutex_);
    return refusedPeers_.insert(peer).second;
}

} // namespace ostrevo::core

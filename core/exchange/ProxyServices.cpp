#include "exchange/ProxyServices.h"

#include "http/Wire.h"
#include "net/Listener.h"
#include "net/PeerCheck.h"

#include <boost/asio/ip/address.hpp>

namespace ostrevo::core {

ProxyServices::ProxyServices(const ProxySources& s)
    : recorder_(s.recorder), rules_(s.rules), frames_(s.frames), upstream_(s.upstream), ca_(s.ca),
      interception_(s.interception), blocking_(s.blocking), peerAddressOverride_(s.peerAddressOverride),
      processes_(std::make_shared<ClientProcessMap>(s.blocking)), listener_(std::make_unique<Listener>(s.io)),
      connector_(s.upstream, LoopbackCheck{reachesLoopback, namesLoopback}), pipeline_(s.paused, s.blocking, s.hooks) {}

ProxyServices::~ProxyServices() = default;

bool ProxyServices::isSelf(const pipeline::ExchangeTarget& t) const {
    if (t.port != listener_->port())
        return false;
    if (t.host == "localhost")
        return true;
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(wire::bareHost(t.host), ec);
    if (ec)
        return false;
    if (addr.is_loopback() || addr.is_unspecified())
        return true;
    return listener_->isLocalAddress(addr);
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

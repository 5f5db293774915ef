#include "exchange/ProxyServices.h"

#include "http/Wire.h"
#include "net/Listener.h"
#include "pipeline/ExchangeContext.h"
#include "pipeline/stages/HookStage.h"

#include <boost/asio/ip/address.hpp>

namespace ostrevo::core {

ProxyServices::ProxyServices(const ProxySources& s)
    : recorder(s.recorder), rules(s.rules), frames(s.frames), upstream(s.upstream), ca(s.ca),
      interception(s.interception), blocking(s.blocking), peerAddressOverride(s.peerAddressOverride),
      processes(std::make_shared<ClientProcessMap>(s.blocking)), listener(std::make_unique<Listener>(s.io)),
      connector(s.upstream), pipeline(s.paused, s.blocking, s.hooks) {}

ProxyServices::~ProxyServices() = default;

bool ProxyServices::isSelf(const pipeline::ExchangeTarget& t) const {
    if (t.port != listener->port())
        return false;
    if (t.host == "localhost")
        return true;
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(wire::bareHost(t.host), ec);
    if (ec)
        return false;
    if (addr.is_loopback() || addr.is_unspecified())
        return true;
    return listener->isLocalAddress(addr);
}

BodyNeeds ProxyServices::bodyNeeds(const pipeline::ExchangeContext& ctx) const {
    BodyNeeds needs;
    // Map Remote may yet send the request elsewhere, and the hook sees the url it goes to: with such
    // rules in force the request is held for a registered hook whatever its url is now.
    needs.requestHook =
        pipeline::requestHookApplies(ctx) ||
        (ctx.rules().requestHook != nullptr && !ctx.isConnect() && !ctx.rules().mapRemote->empty());
    needs.responseHook = pipeline::responseHookApplies(ctx);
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

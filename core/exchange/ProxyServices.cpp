#include "exchange/ProxyServices.h"

#include "http/Wire.h"
#include "net/Listener.h"
#include "net/PeerCheck.h"

#include <boost/asio/ip/address.hpp>

namespace ostrevo::core {

ProxyServices::ProxyServices(const ProxySources& s)
    : peerAddressOverride_(s.peerAddressOverride), processes_(std::make_shared<ClientProcessMap>(
                                                 s.names ? s.names : boost::asio::any_io_executor(s.blocking))),
      listener_(std::make_unique<Listener>(s.io)),
      connector_(s.upstream, LoopbackCheck{reachesLoopback, namesLoopback}),
      pipeline_(s.paused, s.blocking, s.hooks), exchange_{s.rules,  pipeline_,  s.upstream, connector_, pool_,
                                                          s.frames, s.recorder, refusals_,  selfCheck()},
      tunnel_{s.rules, pipeline_, s.upstream, connector_, s.ca, s.interception, s.blocking, selfCheck()},
      session_{connections_, peerAddressOverride_, *listener_, pool_, *processes_, s.recorder, selfCheck()} {}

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

} // namespace ostrevo::core

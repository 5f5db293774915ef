#include "exchange/ExchangeSession.h"

#include "base/Log.h"
#include "exchange/ProxyServices.h"
#include "store/Recorder.h"
#include "upstream/Upstream.h"

namespace ostrevo::core {

ExchangeSession::ExchangeSession(const std::shared_ptr<ProxyServices>& services,
                                 std::shared_ptr<ClientConnection> connection)
    : services_(services, &services->exchangeServices()), connection_(std::move(connection)),
      app_(std::make_shared<ClientName>()) {}

ExchangeSession::~ExchangeSession() = default;

const std::string& ExchangeSession::peer() const {
    if (peerText_.empty())
        peerText_ = peerAddress_.to_string();
    return peerText_;
}

bool ExchangeSession::mayReach(const Upstream& origin, bool routedByTheUser) {
    if (peerOnThisComputer_ || routedByTheUser || !origin.reachesLoopback)
        return true;
    if (services_->refusals.first(peer()))
        log::info("Proxy", "refused " + peer() +
                               " a loopback address of this computer (other devices may not reach them)");
    return false;
}

} // namespace ostrevo::core

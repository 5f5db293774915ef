// What every connection of one listener shares: the listener, the live connections, the upstream connector
// and pool, the stage pipeline, and the client process lookup; and, of the engine, only the parts a
// connection reads.
#pragma once

#include "base/SharedValue.h"
#include "exchange/ExchangeServices.h"
#include "exchange/LoopbackRefusals.h"
#include "exchange/SessionServices.h"
#include "exchange/TunnelServices.h"
#include "net/AppName.h"
#include "net/ClientConnection.h"
#include "net/LiveConnections.h"
#include "pipeline/ExchangeTarget.h"
#include "pipeline/Pipeline.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrevo::core {

class CertificateAuthority;
class Listener;
class MitmRulesStore;
class PausedExchanges;
class Recorder;
class UpstreamSource;
namespace rules {
class RuleSnapshot;
}
namespace ws {
class FrameStore;
}
namespace pipeline {
class HookThreadSource;
}

// The engine's parts the proxy reads; each must outlive the services built from it.
struct ProxySources {
    Recorder& recorder;
    const rules::RuleSnapshot& rules;
    ws::FrameStore& frames;
    const UpstreamSource& upstream;
    const SharedValue<CertificateAuthority>& ca;
    const MitmRulesStore& interception; // which hosts are intercepted
    PausedExchanges& paused;
    pipeline::HookThreadSource& hooks;
    boost::asio::thread_pool::executor_type blocking; // certificates, files
    std::vector<boost::asio::io_context*> io;         // connections are spread over these
    std::string peerAddressOverride;                  // tests pose as another device
    // Where client process names are searched for, one search at a time; none: on blocking.
    boost::asio::any_io_executor names{};
};

// Owns what every connection of one listener shares and builds, once, the narrow face each user reads: the
// exchange's, the tunnel's and the session's. Only the server that owns it reads it whole.
class ProxyServices : public std::enable_shared_from_this<ProxyServices> {
public:
    explicit ProxyServices(const ProxySources& sources);
    ~ProxyServices();
    ProxyServices(const ProxyServices&) = delete;
    ProxyServices& operator=(const ProxyServices&) = delete;

    const ExchangeServices& exchangeServices() const { return exchange_; }
    const TunnelServices& tunnelServices() const { return tunnel_; }
    const SessionServices& sessionServices() const { return session_; }

    // For the server that owns these: opening and closing the listener, the pool and the connections.
    Listener& listener() const { return *listener_; }
    UpstreamPool& pool() { return pool_; }
    std::vector<std::shared_ptr<ClientConnection>> liveConnections() { return connections_.live(); }

private:
    // A target that is this listener: forwarding there would loop.
    bool isSelf(const pipeline::ExchangeTarget& target) const;
    std::function<bool(const pipeline::ExchangeTarget&)> selfCheck() const {
        return [this](const pipeline::ExchangeTarget& t) { return isSelf(t); };
    }

    const std::string peerAddressOverride_;
    std::shared_ptr<ClientProcessMap> processes_;
    std::unique_ptr<Listener> listener_;
    UpstreamConnector connector_;
    UpstreamPool pool_;
    pipeline::Pipeline pipeline_;
    LiveConnections connections_;
    LoopbackRefusals refusals_;

    const ExchangeServices exchange_;
    const TunnelServices tunnel_;
    const SessionServices session_;
};

} // namespace ostrevo::core

// What every connection of one listener shares: the listener, the live connections, the upstream connector
// and pool, the stage pipeline, and the client process lookup; and, of the engine, only the parts a
// connection reads.
#pragma once

#include "base/SharedValue.h"
#include "net/AppName.h"
#include "net/ClientConnection.h"
#include "pipeline/ExchangeTarget.h"
#include "pipeline/Pipeline.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    boost::asio::thread_pool::executor_type blocking; // certificates, files, process lookups
    std::vector<boost::asio::io_context*> io;         // connections are spread over these
    std::string peerAddressOverride;                  // tests pose as another device
};

class ProxyServices : public std::enable_shared_from_this<ProxyServices> {
public:
    explicit ProxyServices(const ProxySources& sources);
    ~ProxyServices();

    Recorder& recorder() const { return recorder_; }
    const rules::RuleSnapshot& rules() const { return rules_; }
    ws::FrameStore& frames() const { return frames_; }
    const UpstreamSource& upstream() const { return upstream_; }
    const SharedValue<CertificateAuthority>& ca() const { return ca_; }
    const MitmRulesStore& interception() const { return interception_; }
    boost::asio::thread_pool::executor_type blocking() const { return blocking_; }
    const std::string& peerAddressOverride() const { return peerAddressOverride_; }
    ClientProcessMap& processes() const { return *processes_; }
    Listener& listener() const { return *listener_; }
    UpstreamConnector& connector() { return connector_; }
    UpstreamPool& pool() { return pool_; }
    const pipeline::Pipeline& pipeline() const { return pipeline_; }

    // A target that is this listener: forwarding there would loop.
    bool isSelf(const pipeline::ExchangeTarget& target) const;

    // Connections come and go on their own executors; stop closes those still open.
    void track(const std::shared_ptr<ClientConnection>& connection);
    void untrack(ClientConnection* connection);
    std::vector<std::shared_ptr<ClientConnection>> liveConnections();

    // True the first time a peer is refused this computer's loopback.
    bool firstLoopbackRefusal(const std::string& peer);

private:
    Recorder& recorder_;
    const rules::RuleSnapshot& rules_;
    ws::FrameStore& frames_;
    const UpstreamSource& upstream_;
    const SharedValue<CertificateAuthority>& ca_;
    const MitmRulesStore& interception_;
    const boost::asio::thread_pool::executor_type blocking_;
    const std::string peerAddressOverride_;

    std::shared_ptr<ClientProcessMap> processes_;
    std::unique_ptr<Listener> listener_;
    UpstreamConnector connector_;
    UpstreamPool pool_;
    pipeline::Pipeline pipeline_;

    std::mutex connectionsMutex_;
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
    std::mutex refusedMutex_;
    std::unordered_set<std::string> refusedPeers_;
};

} // namespace ostrevo::core

// What every connection of one listener shares: the listener, the live connections, the upstream connector
// and pool, the stage pipeline, and the client process lookup.
#pragma once

#include "net/AppName.h"
#include "net/ClientConnection.h"
#include "pipeline/BodyPolicy.h"
#include "pipeline/ExchangeTarget.h"
#include "pipeline/Pipeline.h"
#include "upstream/UpstreamConnector.h"
#include "upstream/UpstreamPool.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace ostrevo::core {

struct EngineState;
class Listener;

class ProxyServices : public std::enable_shared_from_this<ProxyServices> {
public:
    explicit ProxyServices(EngineState& state);
    ~ProxyServices();

    EngineState& state;
    std::shared_ptr<ClientProcessMap> processes;
    std::unique_ptr<Listener> listener;
    UpstreamConnector connector;
    UpstreamPool pool;
    pipeline::Pipeline pipeline;

    // A target that is this listener: forwarding there would loop.
    bool isSelf(const pipeline::ExchangeTarget& target) const;
    // What the hooks in force need of whole bodies for this exchange as it stands.
    BodyNeeds bodyNeeds(const pipeline::ExchangeContext& ctx) const;

    // Connections come and go on their own executors; stop closes those still open.
    void track(const std::shared_ptr<ClientConnection>& connection);
    void untrack(ClientConnection* connection);
    std::vector<std::shared_ptr<ClientConnection>> liveConnections();

    // True the first time a peer is refused this computer's loopback.
    bool firstLoopbackRefusal(const std::string& peer);

private:
    std::mutex connectionsMutex_;
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
    std::mutex refusedMutex_;
    std::unordered_set<std::string> refusedPeers_;
};

} // namespace ostrevo::core

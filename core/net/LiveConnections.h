// The client connections of one listener still open: they come and go on their own executors, and a stop
// closes those still there.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ostrevo::core {

struct ClientConnection;

class LiveConnections {
public:
    void track(const std::shared_ptr<ClientConnection>& connection);
    void untrack(ClientConnection* connection);
    std::vector<std::shared_ptr<ClientConnection>> live();

private:
    std::mutex mutex_;
    std::unordered_map<ClientConnection*, std::weak_ptr<ClientConnection>> connections_;
};

} // namespace ostrevo::core

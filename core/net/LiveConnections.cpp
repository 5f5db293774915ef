#include "net/LiveConnections.h"

#include "net/ClientConnection.h"

namespace ostrevo::core {

void LiveConnections::track(const std::shared_ptr<ClientConnection>& connection) {
    std::lock_guard lock(mutex_);
    connections_[connection.get()] = connection;
}

void LiveConnections::untrack(ClientConnection* connection) {
    std::lock_guard lock(mutex_);
    connections_.erase(connection);
}

std::vector<std::shared_ptr<ClientConnection>> LiveConnections::live() {
    std::vector<std::shared_ptr<ClientConnection>> live;
    std::lock_guard lock(mutex_);
    for (auto& [raw, weak] : connections_)
        if (auto c = weak.lock())
            live.push_back(std::move(c));
    return live;
}

} // namespace ostrevo::core

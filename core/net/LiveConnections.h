// The client connections of one listener still open: they come and go on their own executors, and a stop
// closes those still there.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrevo::core {

struct ClientConnection;

class LiveConnections {
public:
    LiveConnections() = default;
    LiveConnections(const LiveConnections&) = delete;
    LiveConnections& operator=(const LiveConnections&) = delete;

    // Both on the connection's own thread: each I/O thread keeps its connections on a shelf of its own, so
    // a new connection takes no lock another thread holds and allocates nothing.
    void track(const std::shared_ptr<ClientConnection>& connection);
    void untrack(ClientConnection* connection);
    std::vector<std::shared_ptr<ClientConnection>> live();

    // Tracks a connection for as long as it lives, also when its coroutine is destroyed without finishing
    // (an engine stopping): a shelf never keeps a connection that is gone.
    class Tracked {
    public:
        Tracked(LiveConnections& live, const std::shared_ptr<ClientConnection>& connection)
            : live_(live), connection_(connection.get()) {
            live_.track(connection);
        }
        ~Tracked() { live_.untrack(connection_); }
        Tracked(const Tracked&) = delete;
        Tracked& operator=(const Tracked&) = delete;

    private:
        LiveConnections& live_;
        ClientConnection* connection_;
    };

private:
    static constexpr std::size_t kShards = 16;
    struct alignas(64) Shard {
        std::mutex mutex;
        ClientConnection* first = nullptr;
    };
    std::array<Shard, kShards> shards_;
};

} // namespace ostrevo::core

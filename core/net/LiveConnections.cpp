#include "net/LiveConnections.h"

#include "net/ClientConnection.h"

#include <atomic>

namespace ostrevo::core {

namespace {

// The calling thread's shelf: threads take them in turn as they first track a connection.
std::size_t shardOfThisThread(std::size_t shards) {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t mine = next++;
    return mine % shards;
}

} // namespace

void LiveConnections::track(const std::shared_ptr<ClientConnection>& connection) {
    auto& c = *connection;
    c.liveShard = static_cast<unsigned>(shardOfThisThread(kShards));
    auto& shard = shards_[c.liveShard];
    std::lock_guard lock(shard.mutex);
    c.livePrev = nullptr;
    c.liveNext = shard.first;
    if (shard.first)
        shard.first->livePrev = &c;
    shard.first = &c;
    c.tracked = true;
}

void LiveConnections::untrack(ClientConnection* connection) {
    auto& c = *connection;
    auto& shard = shards_[c.liveShard];
    std::lock_guard lock(shard.mutex);
    if (!c.tracked)
        return;
    if (c.livePrev)
        c.livePrev->liveNext = c.liveNext;
    else
        shard.first = c.liveNext;
    if (c.liveNext)
        c.liveNext->livePrev = c.livePrev;
    c.livePrev = c.liveNext = nullptr;
    c.tracked = false;
}

std::vector<std::shared_ptr<ClientConnection>> LiveConnections::live() {
    std::vector<std::shared_ptr<ClientConnection>> live;
    for (auto& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        for (auto* c = shard.first; c; c = c->liveNext)
            if (auto held = c->weak_from_this().lock())
                live.push_back(std::move(held));
    }
    return live;
}

} // namespace ostrevo::core

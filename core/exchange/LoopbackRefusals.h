// The peers refused this computer's loopback so far, so each refusal is logged once per peer.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace ostrevo::core {

class LoopbackRefusals {
public:
    // True the first time peer is refused.
    bool first(const std::string& peer) {
        std::lock_guard lock(mutex_);
        return peers_.insert(peer).second;
    }

private:
    std::mutex mutex_;
    std::unordered_set<std::string> peers_;
};

} // namespace ostrevo::core

#include "Platform/KeptUntilExit.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

std::atomic<bool> g_underway{false};
std::mutex g_mutex;
// Never destroyed: the static destructors at exit would free what is kept, the very cost it saves.
std::vector<std::shared_ptr<const void>>& held() {
    static auto* kept = new std::vector<std::shared_ptr<const void>>();
    return *kept;
}

} // namespace

void KeptUntilExit::begin() {
    g_underway.store(true);
}

bool KeptUntilExit::underway() {
    return g_underway.load();
}

void KeptUntilExit::releaseAll() {
    // Freed once the lock is let go.
    std::vector<std::shared_ptr<const void>> released;
    {
        std::lock_guard lock(g_mutex);
        g_underway.store(false);
        released.swap(held());
    }
}

void KeptUntilExit::hold(std::shared_ptr<const void> holder) {
    std::lock_guard lock(g_mutex);
    held().push_back(std::move(holder));
}

} // namespace Platform

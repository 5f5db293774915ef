#include "base/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ostrevo::core::log {

bool debugEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("OSTREVO_CORE_LOG");
        return v && std::string_view(v) == "debug";
    }();
    return enabled;
}

void info(std::string_view area, std::string_view message) {
    std::string line = "[Core][";
    line.append(area).append("] ").append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void debug(std::string_view area, std::string_view message) {
    if (debugEnabled())
        info(area, message);
}

void rateLimited(std::string_view area, std::string_view key, std::string_view message) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::chrono::steady_clock::time_point> last;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex);
        if (last.size() > 4096)
            last.clear();
        auto [it, inserted] = last.try_emplace(std::string(area) + "|" + std::string(key), now);
        if (!inserted) {
            if (now - it->second < std::chrono::minutes(1))
                return;
            it->second = now;
        }
    }
    info(area, message);
}

} // namespace ostrevo::core::log

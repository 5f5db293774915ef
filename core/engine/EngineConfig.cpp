#include "engine/EngineConfig.h"

#include <cstdlib>

namespace ostrevo::core {

EngineConfig EngineConfig::fromEnvironment() {
    EngineConfig c;
    if (const char* port = std::getenv("OSTREVO_PORT"); port && *port) {
        char* end = nullptr;
        const long v = std::strtol(port, &end, 10);
        if (end && *end == '\0' && v >= 0 && v <= 65535) {
            c.portOverride = static_cast<std::uint16_t>(v);
            c.bindAddress = "127.0.0.1";
        }
    }
    if (const char* budget = std::getenv("OSTREVO_BODY_MEMORY_BUDGET"); budget && *budget) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(budget, &end, 10);
        if (end && *end == '\0')
            c.bodyMemoryBudget = static_cast<std::size_t>(v);
    }
    return c;
}

} // namespace ostrevo::core

#include "api/CApiText.h"

#include "ostrevo_core.h"

#include <cstdint>

namespace ostrevo::test {

std::string take(char* text) {
    if (!text)
        return "<null>";
    std::string out(text);
    ostrevo_free_string(text);
    return out;
}

std::optional<std::string> filteredTraffic() {
    uint8_t* buffer = ostrevo_get_filtered_traffic();
    if (!buffer)
        return std::nullopt;
    const uint32_t length =
        buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
    std::string out(reinterpret_cast<const char*>(buffer + 4), length);
    ostrevo_free_buffer(buffer);
    return out;
}

std::string pull() { return filteredTraffic().value_or(""); }

} // namespace ostrevo::test

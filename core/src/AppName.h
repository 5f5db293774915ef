// Which local process owns a client connection (for the "app_name" of its entries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrevo::core {

// The name of the process whose TCP socket has local port clientPort and remote port proxyPort, found
// through /proc; nullopt when it cannot be read (other users' processes, LAN clients, no /proc).
// Blocking file I/O: call it on the blocking pool.
std::optional<std::string> lookupLoopbackClient(std::uint16_t clientPort, std::uint16_t proxyPort);

} // namespace ostrevo::core

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace Platform {

// One IPv4 address of a network interface, as the system lists it.
struct InterfaceAddress {
    QString name;    // "en0", "lo", "docker0"
    QString address; // numeric text
    bool isUp = false;
    bool isLoopback = false;
};

// The IPv4 addresses of this machine's interfaces in the system's order; empty when the list cannot be read.
std::vector<InterfaceAddress> ipv4InterfaceAddresses();

using InterfaceList = std::function<std::vector<InterfaceAddress>()>;
// Replaces the system's interface list for primaryAddress (tests); an empty function restores it.
void setInterfaceList(InterfaceList list);

// Any thread. The address other devices on this machine's network reach it at: the first IPv4 address of an
// interface that is up, not loopback, not link-local and not a container's or VM's bridge; private addresses
// come before others. None when there is no such interface.
std::optional<QString> primaryAddress();

} // namespace Platform

#pragma once

#include <QString>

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

} // namespace Platform

#pragma once

#include "Platform/NetworkInterfaces.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The address a phone on the same network uses to reach this machine, for the certificate download links.
namespace LanHost {
using InterfaceList = std::function<std::vector<Platform::InterfaceAddress>()>;
// Replaces the system's interface list (tests); an empty function restores it.
void setInterfaceList(InterfaceList list);
} // namespace LanHost

// Any thread. The first IPv4 address of an interface that is up, not loopback, not link-local and not a
// virtual bridge; private addresses come before others.
std::optional<QString> firstLanIPv4Address();
// Any thread. The preferred host trimmed, unless it is empty or names this machine only; then the LAN
// address when there is one.
QString chooseLanHost(const QString& preferredHost);

#include "Platform/NetworkInterfaces.h"

#include <QHostAddress>
#include <QMutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

QMutex listMutex;
Platform::InterfaceList& listOverride() {
    static Platform::InterfaceList list;
    return list;
}

bool isVirtualBridge(const QString& name) {
    // Containers and VMs: a phone on the Wi-Fi cannot reach these.
    for (const char* prefix : {"docker", "br-", "virbr", "veth"}) {
        if (name.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

bool inRange(quint32 v, quint32 net, int bits) {
    return (v & (~quint32(0) << (32 - bits))) == net;
}

} // namespace

namespace Platform {

void setInterfaceList(InterfaceList list) {
    QMutexLocker lock(&listMutex);
    listOverride() = std::move(list);
}

std::optional<QString> primaryAddress() {
    InterfaceList list;
    {
        QMutexLocker lock(&listMutex);
        list = listOverride();
    }
    std::optional<QString> fallback;
    for (const InterfaceAddress& entry : list ? list() : ipv4InterfaceAddresses()) {
        // A down interface is skipped on purpose: its address cannot be reached by the phone.
        if (entry.isLoopback || !entry.isUp || isVirtualBridge(entry.name)) {
            continue;
        }
        bool ok = false;
        const quint32 v = QHostAddress(entry.address).toIPv4Address(&ok);
        if (!ok || inRange(v, 0xA9FE0000, 16) || inRange(v, 0x7F000000, 8)) {
            continue;
        }
        if (inRange(v, 0x0A000000, 8) || inRange(v, 0xAC100000, 12) || inRange(v, 0xC0A80000, 16)) {
            return entry.address;
        }
        if (!fallback) {
            fallback = entry.address;
        }
    }
    return fallback;
}

std::vector<InterfaceAddress> ipv4InterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) {
            continue;
        }
        char host[NI_MAXHOST] = {};
        if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0,
                        NI_NUMERICHOST) != 0) {
            continue;
        }
        InterfaceAddress address;
        address.name = QString::fromLocal8Bit(entry->ifa_name);
        address.address = QString::fromLatin1(host);
        address.isUp = (entry->ifa_flags & IFF_UP) != 0;
        address.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(address);
    }
    freeifaddrs(list);
    return out;
}

} // namespace Platform

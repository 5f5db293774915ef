#include "Certificates/LanHost.h"

#include <QHostAddress>
#include <QMutex>

namespace {

QMutex listMutex;
LanHost::InterfaceList& listOverride() {
    static LanHost::InterfaceList list;
    return list;
}

std::vector<Platform::InterfaceAddress> currentInterfaces() {
    LanHost::InterfaceList list;
    {
        QMutexLocker lock(&listMutex);
        list = listOverride();
    }
    return list ? list() : Platform::ipv4InterfaceAddresses();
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

namespace LanHost {
void setInterfaceList(InterfaceList list) {
    QMutexLocker lock(&listMutex);
    listOverride() = std::move(list);
}
} // namespace LanHost

std::optional<QString> firstLanIPv4Address() {
    std::optional<QString> fallback;
    for (const Platform::InterfaceAddress& entry : currentInterfaces()) {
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

QString chooseLanHost(const QString& preferredHost) {
    const QString trimmed = preferredHost.trimmed();
    if (!trimmed.isEmpty() && trimmed != QStringLiteral("127.0.0.1") && trimmed != QStringLiteral("localhost")) {
        return trimmed;
    }
    if (auto address = firstLanIPv4Address()) {
        return *address;
    }
    return trimmed;
}

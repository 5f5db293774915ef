#include "Sidebar/NetworkProfile.h"

#include "Session/ProxyManager.h"

QList<NetworkProfile> allNetworkProfiles() {
    return {NetworkProfile::wifi, NetworkProfile::lte,          NetworkProfile::g3,
            NetworkProfile::edge, NetworkProfile::verySlowWifi, NetworkProfile::loss100};
}

QString networkProfileRawValue(NetworkProfile profile) {
    switch (profile) {
    case NetworkProfile::wifi:
        return QStringLiteral("WiFi");
    case NetworkProfile::lte:
        return QStringLiteral("LTE");
    case NetworkProfile::g3:
        return QStringLiteral("3G");
    case NetworkProfile::edge:
        return QStringLiteral("Edge");
    case NetworkProfile::verySlowWifi:
        return QStringLiteral("Very Slow WiFi");
    case NetworkProfile::loss100:
        return QStringLiteral("100% Loss");
    }
    return {};
}

std::optional<NetworkProfile> networkProfileFromRawValue(const QString& text) {
    for (NetworkProfile profile : allNetworkProfiles()) {
        if (networkProfileRawValue(profile) == text) {
            return profile;
        }
    }
    return std::nullopt;
}

int networkProfileLatencyMs(NetworkProfile profile) {
    switch (profile) {
    case NetworkProfile::wifi:
        return 30;
    case NetworkProfile::lte:
        return 80;
    case NetworkProfile::g3:
        return 350;
    case NetworkProfile::edge:
        return 900;
    case NetworkProfile::verySlowWifi:
        return 1200;
    case NetworkProfile::loss100:
        return 0;
    }
    return 0;
}

int networkProfilePacketLossPercent(NetworkProfile profile) {
    switch (profile) {
    case NetworkProfile::wifi:
    case NetworkProfile::lte:
        return 0;
    case NetworkProfile::g3:
        return 2;
    case NetworkProfile::edge:
        return 5;
    case NetworkProfile::verySlowWifi:
        return 8;
    case NetworkProfile::loss100:
        return 100;
    }
    return 0;
}

void applyNetworkProfile(ProxyManager& proxy, NetworkProfile profile) {
    proxy.setSimulatedLatency(networkProfileLatencyMs(profile));
    proxy.setSimulatedPacketLoss(networkProfilePacketLossPercent(profile));
}

void switchThrottlingOff(ProxyManager& proxy) {
    proxy.setSimulatedLatency(0);
    proxy.setSimulatedPacketLoss(0);
}

std::optional<QString> throttleName(qint64 latencyMs, qint64 packetLossPercent) {
    if (latencyMs <= 0 && packetLossPercent <= 0) {
        return std::nullopt;
    }
    for (NetworkProfile profile : allNetworkProfiles()) {
        if (networkProfileLatencyMs(profile) == latencyMs &&
            networkProfilePacketLossPercent(profile) == packetLossPercent) {
            return networkProfileRawValue(profile);
        }
    }
    return QStringLiteral("Custom");
}

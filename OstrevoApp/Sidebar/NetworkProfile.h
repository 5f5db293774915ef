#pragma once

#include <QList>
#include <QString>

#include <optional>

class ProxyManager;

// The network-throttling presets and how a throttle setting is applied, switched off and named.
enum class NetworkProfile { wifi, lte, g3, edge, verySlowWifi, loss100 };

QList<NetworkProfile> allNetworkProfiles();
QString networkProfileRawValue(NetworkProfile profile);
// Exactly the six titles, letter case included; nothing for any other text.
std::optional<NetworkProfile> networkProfileFromRawValue(const QString& text);
int networkProfileLatencyMs(NetworkProfile profile);
int networkProfilePacketLossPercent(NetworkProfile profile);

// Latency first, then packet loss.
void applyNetworkProfile(ProxyManager& proxy, NetworkProfile profile);
void switchThrottlingOff(ProxyManager& proxy);
// Nothing when throttling is off; the first matching preset's title, else "Custom".
std::optional<QString> throttleName(qint64 latencyMs, qint64 packetLossPercent);

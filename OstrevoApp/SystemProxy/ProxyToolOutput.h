#pragma once

#include <QString>

#include <optional>

// One proxy of one service as networksetup reports it.
struct ServiceProxySetting {
    bool enabled = false;
    QString server;
    QString port;
};

// What the network tools print, read: scutil's proxy snapshot, networksetup's proxy listing, ifconfig's
// addresses and whether a tool run looks successful. Pure text in, values out.
class ProxyToolOutput {
public:
    // "Key : value" lines; the key compared whole.
    static std::optional<qint64> scutilIntValue(const QString& output, const QString& key);
    static std::optional<QString> scutilStringValue(const QString& output, const QString& key);
    static bool scutilProxyMatches(const QString& output, const QString& host, const QString& port);
    static ServiceProxySetting parseNetworksetupProxy(const QString& output);
    static bool networksetupProxyMatches(const QString& output, const QString& host, const QString& port);
    // The first address of an ifconfig listing that is not loopback.
    static std::optional<QString> addressFromIfconfig(const QString& output);
    static bool looksSuccessful(const QString& output);
};

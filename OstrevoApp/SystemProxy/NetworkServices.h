#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The machine's network services as the network tools list them, which of them the proxy is set on, and
// the scripts that set it. Every call that runs a tool runs it on the calling thread.
class NetworkServices {
public:
    // Blanks and tabs trimmed; one leading "*" dropped and trimmed again.
    static QString normalizeServiceName(const QString& name);
    // Wi-Fi first, then Ethernet, USB and phones, others, Thunderbolt last.
    static int serviceRank(const QString& name);
    // The enabled services as the tool lists them; empty when it cannot run.
    static QStringList listEnabledNetworkServices();
    // The listed services by rank (stable), or the normalised primary alone when none is listed.
    static QStringList targetServices(const QString& primary);
    // The first wireless service listed, else the last wired one; nothing when the tool cannot run.
    static std::optional<QString> primaryServiceName();
    // The machine's LAN address and the log line that announces it.
    static std::optional<std::pair<QString, QString>> networkAddress();

    static QString rootEnableScript(const QString& host, const QString& port, const QString& primary);
    static QString userEnableScript(const QString& host, const QString& port, const QString& primary);
    static QString disableScript(const QString& primary);

    static std::optional<QString> scutilProxyOutput();
    static std::optional<QString> networksetupOutput(const QStringList& arguments);
    // Both proxies of some enabled service (or scutil's view) on host:port.
    static bool verifyProxyActive(const QString& host, const QString& port);
};

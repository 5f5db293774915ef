#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Points the machine's web and secure web proxy at the local proxy at launch and turns them off at quit, with
// the system's network tools run as the current user. Published state lives on the main thread; the tools
// run on background threads. Where the tools do not exist the runs fail and nothing changes.
class SystemProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAutoProxyEnabled READ isAutoProxyEnabled NOTIFY isAutoProxyEnabledChanged)
    Q_PROPERTY(QString currentInterface READ currentInterface NOTIFY currentInterfaceChanged)

public:
    static constexpr const char* proxyHost = "127.0.0.1";
    static constexpr const char* proxyPort = "9090";
    static constexpr const char* autoProxyEnabledKey = "com.ostrevo.autoProxyEnabled";
    static constexpr const char* hasShownProxyPermissionKey = "com.ostrevo.hasShownProxyPermission";
    static constexpr const char* unmanagedNoticeShownKey = "com.ostrevo.systemProxyUnmanagedNoticeShown";
    static constexpr const char* unmanagedNotice =
        "[SystemProxy] The system proxy is not managed on this system; set browsers and devices to use the "
        "HTTP proxy 127.0.0.1:9090 themselves";

    // Whether this system has the network configuration tool the system proxy is set with.
    static bool isManagedHere();
    static constexpr const char* requestFirstPermissionSheetNotification =
        "ostrevoRequestFirstPermissionSheet";

    static SystemProxyManager& shared();

    bool isAutoProxyEnabled() const { return isAutoProxyEnabled_; }
    // Name of the primary network service, "Wi-Fi" until detected.
    const QString& currentInterface() const { return currentInterface_; }

    // Blanks and tabs trimmed; one leading "*" dropped and trimmed again.
    static QString normalizeServiceName(const QString& name);
    // Wi-Fi first, then Ethernet, USB and phones, others, Thunderbolt last.
    static int serviceRank(const QString& name);
    // The enabled services as the tool lists them; empty when it cannot run.
    static QStringList listEnabledNetworkServices();
    // The listed services by rank (stable), or the normalised primary alone when none is listed.
    static QStringList targetServices(const QString& primary);
    // Single-quoted for the shell; an apostrophe becomes '\''.
    static QString quotedServiceName(const QString& name);
    static QString disableScript(const QString& primary);
    static QString userEnableScript(const QString& host, const QString& port, const QString& primary);
    // True when the scutil output shows both proxies on and pointing at host:port.
    static bool scutilShowsProxy(const QString& output, const QString& host, const QString& port);

    // Turns the proxies off for every target service, off the main thread; the run goes on even when the
    // caller stops waiting. completion (may be empty) runs on the main thread once the command has finished.
    static void disableSystemProxy(const QString& primary, std::function<void()> completion = {});

    // Asynchronous; completion on the main thread.
    void checkProxyStatus(std::function<void(bool active)> completion);
    void enableProxy(std::function<void(bool success, std::optional<QString> message)> completion);

    // Launch step: starts the proxy when it is not running, waits a second, then enables the system proxy
    // when automatic configuration is on and it is not active yet, or asks once for permission when it is
    // off. done (may be empty) runs on the main thread when the decision and any enabling have completed.
    void applySystemProxyIfNeeded(std::function<void()> done = {});
    // Posts the first-permission notification one second from now, once per user account.
    void promptProxyPermissionOnce();

signals:
    void isAutoProxyEnabledChanged(bool enabled);
    void currentInterfaceChanged(const QString& name);

protected:
    SystemProxyManager();

private:
    void detectCurrentInterface();

    bool isAutoProxyEnabled_ = false;
    QString currentInterface_ = QStringLiteral("Wi-Fi");
};

#pragma once

#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "SystemProxy/ProxyCommandPlan.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class HelperToolManager;
class ProxyManager;
class SystemProxyLaunch;
class SystemProxyService;
class SystemProxyWorkQueue;

// Points the machine's web and secure web proxy at the local proxy and puts the user's own settings back at
// quit, with the system's network tools. Published state lives on the main thread; every tool runs on a
// background thread. Where the tools do not exist the runs fail and nothing changes.
class SystemProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAutoProxyEnabled READ isAutoProxyEnabled NOTIFY isAutoProxyEnabledChanged)
    Q_PROPERTY(QString currentInterface READ currentInterface NOTIFY currentInterfaceChanged)
    Q_PROPERTY(QString proxyHost READ proxyHost NOTIFY proxyHostChanged)

public:
    static constexpr const char* proxyAddress = "127.0.0.1";
    static constexpr const char* proxyPort = "9090";
    static constexpr const char* networksetupPath = "/usr/sbin/networksetup";
    static constexpr const char* autoProxyEnabledKey = "com.ostrevo.autoProxyEnabled";
    static constexpr const char* hasShownProxyPermissionKey = "com.ostrevo.hasShownProxyPermission";
    static constexpr const char* hasShownAutoConfigurePromptKey =
        "com.ostrevo.hasShownAutoConfigureSystemProxyPrompt";
    static constexpr const char* unmanagedNoticeShownKey = "com.ostrevo.systemProxyUnmanagedNoticeShown";
    static constexpr const char* restoreFileName = "system_proxy_restore.json";
    static constexpr const char* unmanagedNotice =
        "[SystemProxy] The system proxy is not managed on this system; set browsers and devices to use the "
        "HTTP proxy 127.0.0.1:9090 themselves";

    // Stopping capture puts the user's own settings back, as the quit does; starting it again after that
    // points the desktop here again while automatic configuration is on.
    // Starts the local proxy before pointing the system at it; the helper does the privileged work where the
    // platform needs one. The desktop's proxy setting is reached through service; the jobs on workers share
    // it. The launch's delays and the desktop work run on scheduler.
    SystemProxyManager(ProxyManager& proxy, HelperToolManager& helper,
                       std::shared_ptr<SystemProxyService> service, Platform::Scheduler& scheduler,
                       Platform::UserDefaults& settings);
    ~SystemProxyManager() override;

    // Whether this system has the network configuration tool the system proxy is set with.
    bool isManagedHere() const;
    // Whether enabling goes through the privileged helper.
    bool usesPrivilegedHelper() const;
    const std::shared_ptr<SystemProxyService>& service() const { return service_; }

    bool isAutoProxyEnabled() const { return isAutoProxyEnabled_; }
    // Name of the primary network service, "Wi-Fi" until detected.
    const QString& currentInterface() const { return currentInterface_; }
    // The machine's LAN address, for display only.
    const QString& proxyHost() const { return proxyHost_; }

    // Asynchronous; completion once, on the main thread, unless the quit's restore was asked for first. Every
    // check, enable and restore runs after the one asked for before it has finished.
    void checkProxyStatus(std::function<void(bool active)> completion);
    void enableProxy(std::function<void(bool success, std::optional<QString> message)> completion);

    // Where the user's own settings are kept between the first enable of a run and the restore.
    static QString restoreFilePath();
    // The quit's restore: puts back what the snapshot holds (or, without one, turns off only proxies pointing
    // at the local proxy) once the desktop work under way has finished; the snapshot goes once the values
    // read back equal to it. From this call on, nothing points the desktop here again: checks and enables
    // asked for later, or waiting, are dropped. done (may be empty) runs on the main thread.
    void restoreSystemProxy(std::function<void()> done = {});

    // Launch step: a snapshot left by an earlier run is restored first; then the proxy is started and the
    // system proxy applied. done (may be empty) runs on the main thread when it has completed.
    void prepareSystemProxyAtLaunch(std::function<void()> done = {});
    void applySystemProxyIfNeeded(std::function<void()> done = {});

signals:
    void isAutoProxyEnabledChanged(bool enabled);
    void currentInterfaceChanged(const QString& name);
    void proxyHostChanged(const QString& host);
    // Automatic configuration failed at launch for the first time: the settings' system proxy sheet should
    // be shown.
    void autoConfigurePromptRequested();
    // The launch found automatic configuration off and has not asked before: the permission sheet should be
    // shown, once.
    void firstPermissionSheetRequested();

private:
    // The engine's port as the desktop is to name it.
    QString portText() const;
    void onCaptureStopped();
    void onCaptureStarted();
    void detectCurrentInterface();
    void detectNetworkIP();
    void markEnabled();

    bool isAutoProxyEnabled_ = false;
    QString currentInterface_ = QStringLiteral("Wi-Fi");
    QString proxyHost_ = QStringLiteral("127.0.0.1");
    // Set by a stop that put the user's settings back, for the next start; the launch owns the first start.
    bool restoredOnStop_ = false;
    ProxyManager& proxy_;
    Platform::UserDefaults& settings_;
    std::shared_ptr<SystemProxyService> service_;
    Platform::Scheduler* scheduler_;
    SystemProxyWorkQueue* desktopWork_;
    SystemProxyLaunch* launch_;
};

#pragma once

#include "Platform/UserDefaults.h"

#include <QObject>

#include <functional>

class HelperToolManager;
class ProxyManager;
class SystemProxyManager;
class SystemProxyWorkQueue;
namespace Platform {
class Scheduler;
}

// The system proxy's part of the launch: a snapshot left by a killed run goes back first, then the local
// proxy starts, the helper is installed where the desktop needs one, and the system proxy is applied once
// the proxy listens; what the user is asked (the first permission sheet, the settings prompt after a failed
// enable) and the quiet retries afterwards. Lives and dies with its manager.
class SystemProxyLaunch : public QObject {
    Q_OBJECT

public:
    SystemProxyLaunch(SystemProxyManager& manager, ProxyManager& proxy, HelperToolManager& helper,
                      SystemProxyWorkQueue& desktopWork, Platform::Scheduler& scheduler,
                      Platform::UserDefaults& settings);

    // done (may be empty) runs on the main thread when it has completed.
    void prepare(std::function<void()> done);
    void applyIfNeeded(std::function<void()> done);
    // Asks for the permission sheet one second from now, once per user account.
    void promptProxyPermissionOnce();
    // After a failed enable at launch: the settings page and its Enable System Proxy sheet, once per account.
    void showAutoConfigurePromptOnce();
    // Three quiet tries 3, 8 and 20 seconds from now while automatic configuration is on.
    void scheduleSilentProxyRetries();

private:
    // Starts the local proxy unless it runs, then calls then (main thread) once the start has either been
    // confirmed (true) or has failed (false): the desktop is pointed here only while something of ours
    // listens, never at a port another program or user holds.
    void whenStartSettles(std::function<void(bool listening)> then);
    // The steps after the restore: start the proxy, install the helper, apply.
    void startAndApply(std::function<void()> done);
    void applyAfterInstall(std::function<void()> done);
    void applyToListeningProxy(std::function<void()> done);

    SystemProxyManager& manager_;
    ProxyManager& proxy_;
    HelperToolManager& helper_;
    SystemProxyWorkQueue& desktopWork_;
    Platform::Scheduler* scheduler_;
    Platform::UserDefaults& settings_;
};

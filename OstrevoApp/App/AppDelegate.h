#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Launch and termination of the application. At launch it applies the system proxy; at termination it puts
// the user's own system proxy settings back first and stops the proxy after that, so the machine is never
// left pointing at a port nobody listens on. The restore races a 2.5-second limit: a slow restore never holds
// up quitting.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr int terminationLimitMs = 2500;

    // Puts the system proxy back for the given primary service; calls back on the main thread when done.
    using DisableSystemProxy = std::function<void(const QString& primaryService, std::function<void()> done)>;

    explicit AppDelegate(QObject* parent = nullptr);

    // Replaceable for tests; the default is SystemProxyManager::restoreSystemProxy.
    void setDisableSystemProxy(DisableSystemProxy disable) { disable_ = std::move(disable); }
    void setTerminationLimitMs(int limitMs) { terminationLimitMs_ = limitMs; }

    void applicationDidFinishLaunching();
    // Starts the orderly shutdown and answers later: reply runs once, on the main thread, after the restore
    // finished or the limit passed, and after the proxy was stopped. A second request while one runs is
    // ignored.
    void applicationShouldTerminate(std::function<void()> reply);
    // Closing the last window ends the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    bool isTerminating() const { return terminating_; }

private:
    DisableSystemProxy disable_;
    int terminationLimitMs_ = terminationLimitMs;
    bool terminating_ = false;
};

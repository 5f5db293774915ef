#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AppServices;

// Launch and termination of the application. At launch it applies the system proxy; at termination it puts
// the user's own system proxy settings back first and stops the proxy after that, so the machine is never
// left pointing at a port nobody listens on. A restore slower than 2.5 seconds does not hold up the quit the
// user sees (the windows go), but the process ends only once the settings are back, or after a last limit.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr int terminationLimitMs = 2500;
    // How long a hidden application still waits for a slow restore before it ends anyway; the restore file
    // then puts the settings back at the next launch.
    static constexpr int restoreLimitMs = 20000;

    // Puts the system proxy back for the given primary service; calls back on the main thread when done.
    using DisableSystemProxy = std::function<void(const QString& primaryService, std::function<void()> done)>;

    // Starts a new instance of a program; replaceable so tests never start one.
    struct Launcher {
        std::function<bool(const QString& program)> canStart;
        std::function<bool(const QString& program)> start;
    };

    explicit AppDelegate(AppServices& services, QObject* parent = nullptr);

    // Replaceable for tests; the default is the system proxy manager's restoreSystemProxy.
    void setDisableSystemProxy(DisableSystemProxy disable) { disable_ = std::move(disable); }
    void setTerminationLimitMs(int limitMs) { terminationLimitMs_ = limitMs; }
    void setRestoreLimitMs(int limitMs) { restoreLimitMs_ = limitMs; }
    void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    const Launcher& launcher() const { return launcher_; }

    void applicationDidFinishLaunching();
    // Starts the orderly shutdown and answers later: reply runs once, on the main thread, after the restore
    // finished (or the restore limit passed) and the proxy was stopped. When the termination limit passes
    // first, terminationLimitPassed() tells the application to take its windows away meanwhile. A second
    // request while one runs is ignored.
    void applicationShouldTerminate(std::function<void()> reply);
    // The same shutdown, then program is started afresh just before reply: only once the system proxy was
    // restored and the proxy stopped, so the new instance neither races this one for the port nor has its
    // system proxy undone by this one's restore. False, and this instance keeps running, when program cannot
    // be started or a shutdown already runs.
    bool applicationShouldRelaunch(const QString& program, std::function<void()> reply);

    bool isTerminating() const { return terminating_; }

signals:
    void terminationLimitPassed();

private:
    void terminate(std::function<void()> reply, std::function<void()> startNewInstance);

    AppServices& services_;
    DisableSystemProxy disable_;
    Launcher launcher_;
    int terminationLimitMs_ = terminationLimitMs;
    int restoreLimitMs_ = restoreLimitMs;
    bool terminating_ = false;
};

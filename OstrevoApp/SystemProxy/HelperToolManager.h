#pragma once

#include "Platform/UserDefaults.h"
#include "SystemProxy/HelperRegistrar.h"
#include "SystemProxy/HelperTransport.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The privileged helper as the system proxy manager sees it: whether it is registered, whether it has
// answered since launch, and the one call that sets the proxy on a list of services. The reply is the
// helper's output, or a text beginning with "XPC:" when the helper could not be reached or refused.
class HelperToolManager : public QObject {
    Q_OBJECT

public:
    explicit HelperToolManager(Platform::UserDefaults& settings);

    static constexpr const char* helperDaemonPlistFileName = "com.tirrowel.OstrevoApp.HelperTool.plist";
    static constexpr const char* fingerprintKey = "com.ostrevo.smaHelperRegistrationFingerprint";
    static constexpr const char* lastOpenedLoginItemsKey = "com.ostrevo.lastOpenedLoginItemsForHelperAt";

    // Re-reads the registration; then isHelperToolInstalled tells whether it is enabled.
    virtual void refreshInstalledState();
    virtual bool isHelperToolInstalled() const { return installed_; }
    virtual bool helperXPCReachableAfterLaunchWait() const { return reachable_; }
    // The install step and the wait for the helper's first answer; both block the calling worker.
    virtual void install();
    virtual void waitUntilHelperRunnable(int seconds);
    virtual void openSystemSettingsLoginItems();
    // Opens Login Items unless this did so less than minimumSeconds ago.
    void openLoginItemsThrottled(double minimumSeconds);

    bool isPlistEmbedded(const QString& name) const;
    // Resolved bundle path | bundle version or "0" | helper executable stamp.
    QString registrationFingerprint() const;
    QString helperExecutableStamp() const;
    void saveRegistrationFingerprint();
    // Registers the helper again when the registered one may belong to another build.
    void refreshRegistrationIfNeeded();
    void unregisterWithTimeout(double seconds);
    int registrationStatus();
    static QString statusName(int status);
    // size "_" modification time, shortest form that reads back the same, always with a fraction.
    static QString executableStamp(qint64 size, double modifiedSeconds);
    // Blocks the calling worker; never called on the main thread.
    virtual QString executeEnableProxy(const QStringList& services, int attempts, int delayMs);

    // Up to attempts attempts delayMs apart; each attempt is a plain try, then a privileged one when the
    // first failed to connect. A time-out ends the command at once: the helper may still be running it.
    // Commands are serialised, so a retry never overlaps a command still under way.
    HelperReply executeXPC(const std::function<QByteArray(bool privileged)>& request, int attempts,
                           int delayMs);
    static bool isRetryableXPCFailure(const HelperReply& reply) {
        return reply.kind == HelperReply::Kind::connectionError;
    }
    // The reply as callers read it: the output when accepted, else a text beginning with "XPC:".
    static QString replyText(const HelperReply& reply);

    void setTransport(std::shared_ptr<HelperTransport> transport) { transport_ = std::move(transport); }
    void setPause(std::function<void(int ms)> pause) { pause_ = std::move(pause); }
    void setRegistrar(std::shared_ptr<HelperRegistrar> registrar) {
        std::lock_guard lock(registrarMutex_);
        registrar_ = std::move(registrar);
    }
    // Seconds since 1970.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    HelperRegistrar& registrar();
    const HelperRegistrar& registrar() const;

    Platform::UserDefaults& settings_;
    std::shared_ptr<HelperTransport> transport_;
    mutable std::mutex registrarMutex_; // the install step and the wait run on workers of their own
    mutable std::shared_ptr<HelperRegistrar> registrar_;
    std::function<void(int)> pause_;
    std::function<double()> clock_;
    std::atomic<bool> installed_{false};
    std::atomic<bool> reachable_{false};
    QMutex commandMutex_;
};

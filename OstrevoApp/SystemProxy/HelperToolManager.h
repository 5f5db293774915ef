#pragma once

#include "SystemProxy/HelperTransport.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The privileged helper as the system proxy manager sees it: whether it is registered, whether it has
// answered since launch, and the one call that sets the proxy on a list of services. The reply is the
// helper's output, or a text beginning with "XPC:" when the helper could not be reached or refused.
class HelperToolManager : public QObject {
    Q_OBJECT

public:
    // The one installed for the process; replaceable for tests (null restores the default).
    static HelperToolManager& shared();
    static void setShared(HelperToolManager* manager);

    HelperToolManager();

    // Re-reads the registration; then isHelperToolInstalled tells whether it is enabled.
    virtual void refreshInstalledState() {}
    virtual bool isHelperToolInstalled() const { return false; }
    virtual bool helperXPCReachableAfterLaunchWait() const { return false; }
    // The install step and the wait for the helper's first answer; both block the calling worker.
    virtual void install() {}
    virtual void waitUntilHelperRunnable(int seconds) { Q_UNUSED(seconds); }
    // Login Items do not exist here: the request is only logged.
    virtual void openSystemSettingsLoginItems();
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

private:
    std::shared_ptr<HelperTransport> transport_;
    std::function<void(int)> pause_;
    QMutex commandMutex_;
};

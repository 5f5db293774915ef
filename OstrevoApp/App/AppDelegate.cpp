#include "App/AppDelegate.h"

#include "App/AppServices.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyServices.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

AppDelegate::AppDelegate(AppServices& services, QObject* parent) : QObject(parent), services_(services) {
    disable_ = [&services](const QString&, std::function<void()> done) {
        services.systemProxy().manager().restoreSystemProxy(std::move(done));
    };
    launcher_.canStart = [](const QString& program) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    };
    launcher_.start = [](const QString& program) { return QProcess::startDetached(program, {}); };
}

void AppDelegate::applicationDidFinishLaunching() {
    services_.systemProxy().manager().prepareSystemProxyAtLaunch();
}

void AppDelegate::applicationShouldTerminate(std::function<void()> reply) {
    if (terminating_) {
        return;
    }
    terminate(std::move(reply), {});
}

bool AppDelegate::applicationShouldRelaunch(const QString& program, std::function<void()> reply) {
    if (terminating_ || !launcher_.canStart || !launcher_.start || !launcher_.canStart(program)) {
        return false;
    }
    terminate(std::move(reply), [start = launcher_.start, program] { start(program); });
    return true;
}

void AppDelegate::terminate(std::function<void()> reply, std::function<void()> startNewInstance) {
    terminating_ = true;
    // A script edit made just before quitting is still waiting for its debounced save.
    services_.scripts().rules().flushPendingSave();
    // The restore, or the restore limit, stops the proxy and lets the application end; the other is then
    // ignored. The proxy serves until then, so the desktop never points at a port nobody listens on.
    auto finished = std::make_shared<bool>(false);
    // Guarded: the restore may answer after this delegate and the services went.
    QPointer<ProxyManager> proxy(&services_.proxy());
    auto finish = [finished, proxy, reply = std::move(reply), startNewInstance] {
        if (*finished) {
            return;
        }
        *finished = true;
        if (proxy) {
            proxy->stopProxy();
        }
        if (startNewInstance) {
            startNewInstance();
        }
        if (reply) {
            reply();
        }
    };
    // A quit that outlasts its limit looks done to the user while the restore finishes. A relaunch waits
    // for the restore itself: one still running when the new instance sets the system proxy would undo it.
    if (!startNewInstance) {
        QTimer::singleShot(terminationLimitMs_, this, [this, finished] {
            if (!*finished) {
                emit terminationLimitPassed();
            }
        });
        QTimer::singleShot(restoreLimitMs_, this, finish);
    }
    const QString primary = services_.systemProxy().manager().currentInterface();
    if (disable_) {
        disable_(primary, finish);
    } else {
        finish();
    }
}

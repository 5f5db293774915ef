#include "App/AppDelegate.h"

#include "Scripts/ScriptRulesManager.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QTimer>

#include <memory>

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    disable_ = [](const QString&, std::function<void()> done) {
        SystemProxyManager::restoreSystemProxy(std::move(done));
    };
}

void AppDelegate::applicationDidFinishLaunching() {
    SystemProxyManager::shared().prepareSystemProxyAtLaunch();
}

void AppDelegate::applicationShouldTerminate(std::function<void()> reply) {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    // A script edit made just before quitting is still waiting for its debounced save.
    if (ScriptRulesManager::hasShared()) {
        ScriptRulesManager::shared().flushPendingSave();
    }
    // Whichever finishes first, the restore or the limit, stops the proxy and lets the application end; the
    // other is then ignored (the restore itself keeps running until the process exits).
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, reply = std::move(reply)] {
        if (*finished) {
            return;
        }
        *finished = true;
        if (ProxyManager::hasShared()) {
            ProxyManager::shared().stopProxy();
        }
        if (reply) {
            reply();
        }
    };
    QTimer::singleShot(terminationLimitMs_, this, finish);
    const QString primary = SystemProxyManager::shared().currentInterface();
    if (disable_) {
        disable_(primary, finish);
    } else {
        finish();
    }
}

#include "SystemProxy/SystemProxyLaunch.h"

#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/SystemProxyWorkQueue.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

} // namespace

SystemProxyLaunch::SystemProxyLaunch(SystemProxyManager& manager, ProxyManager& proxy,
                                     HelperToolManager& helper, SystemProxyWorkQueue& desktopWork,
                                     Platform::Scheduler& scheduler, Platform::UserDefaults& settings)
    : QObject(&manager), manager_(manager), proxy_(proxy), helper_(helper), desktopWork_(desktopWork),
      scheduler_(&scheduler), settings_(settings) {}

void SystemProxyLaunch::promptProxyPermissionOnce() {
    if (settings_.boolValue(QLatin1String(SystemProxyManager::hasShownProxyPermissionKey))) {
        return;
    }
    QPointer<SystemProxyManager> manager(&manager_);
    scheduler_->after(1000, nullptr, [manager, &settings = settings_] {
        if (manager) {
            emit manager->firstPermissionSheetRequested();
        }
        settings.setValue(QLatin1String(SystemProxyManager::hasShownProxyPermissionKey), true);
    });
}

void SystemProxyLaunch::showAutoConfigurePromptOnce() {
    Platform::UserDefaults& defaults = settings_;
    if (defaults.boolValue(QLatin1String(SystemProxyManager::hasShownAutoConfigurePromptKey))) {
        return;
    }
    defaults.setValue(QLatin1String(SystemProxyManager::hasShownAutoConfigurePromptKey), true);
    QPointer<SystemProxyManager> manager(&manager_);
    Platform::postMain([manager] {
        if (manager) {
            emit manager->autoConfigurePromptRequested();
        }
    });
}

void SystemProxyLaunch::scheduleSilentProxyRetries() {
    QPointer<SystemProxyManager> self(&manager_);
    for (const int delayMs : {3000, 8000, 20000}) {
        scheduler_->after(delayMs, nullptr, [self, launch = QPointer<SystemProxyLaunch>(this), delayMs] {
            if (!self || !self->isAutoProxyEnabled() || !launch || !launch->proxy_.isRunning()) {
                return;
            }
            self->checkProxyStatus([self, delayMs](bool active) {
                if (active || !self) {
                    return;
                }
                self->enableProxy([delayMs](bool success, std::optional<QString> message) {
                    if (!success && message) {
                        logLine(QStringLiteral("[Ostrevo][Launch] Silent retry (+%1s): ")
                                    .arg(QString::number(delayMs / 1000.0, 'f', 1)) +
                                *message);
                    }
                });
            });
        });
    }
}

void SystemProxyLaunch::prepare(std::function<void()> done) {
    QPointer<SystemProxyLaunch> self(this);
    auto afterRestore = [self, done = std::move(done)]() mutable {
        if (self) {
            self->startAndApply(std::move(done));
        }
    };
    if (!QFileInfo(SystemProxyManager::restoreFilePath()).isFile()) {
        afterRestore();
        return;
    }
    // A run that was killed left the user's settings behind: they go back before anything else.
    const QString primary = manager_.currentInterface();
    desktopWork_.run(
        SystemProxyWorkQueue::Kind::restore,
        [primary, service = manager_.service()] { service->restore(primary); }, std::move(afterRestore));
}

void SystemProxyLaunch::startAndApply(std::function<void()> done) {
    if (!proxy_.isRunning()) {
        proxy_.startProxy();
    }
    QPointer<SystemProxyLaunch> self(this);
    auto afterInstall = [self, done = std::move(done)]() mutable {
        if (self) {
            self->applyAfterInstall(std::move(done));
        }
    };
    if (!manager_.usesPrivilegedHelper()) {
        afterInstall();
        return;
    }
    HelperToolManager* helper = &helper_;
    scheduler_->background(
        nullptr, [helper] { helper->install(); }, std::move(afterInstall));
}

void SystemProxyLaunch::applyAfterInstall(std::function<void()> done) {
    QPointer<SystemProxyLaunch> self(this);
    HelperToolManager* helper = &helper_;
    const bool viaHelper = manager_.usesPrivilegedHelper();
    Platform::Scheduler* scheduler = scheduler_;
    scheduler_->after(1000, nullptr, [self, helper, viaHelper, scheduler, done = std::move(done)]() mutable {
        if (!self) {
            return;
        }
        self->applyIfNeeded([self, helper, viaHelper, scheduler, done = std::move(done)] {
            if (self && self->manager_.isAutoProxyEnabled() && self->manager_.isManagedHere()) {
                self->scheduleSilentProxyRetries();
            }
            // The wait runs on its own; the launch step does not wait for it.
            if (viaHelper) {
                scheduler->background(nullptr, [helper] { helper->waitUntilHelperRunnable(45); }, {});
            }
            if (done) {
                done();
            }
        });
    });
}

void SystemProxyLaunch::whenStartSettles(std::function<void(bool listening)> then) {
    if (!proxy_.isRunning()) {
        proxy_.startProxy();
    }
    if (!proxy_.isStarting()) {
        then(proxy_.isRunning());
        return;
    }
    struct Waiting {
        std::function<void(bool)> then;
        QMetaObject::Connection started;
        QMetaObject::Connection running;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->then = std::move(then);
    const auto settle = [waiting](bool listening) {
        QObject::disconnect(waiting->started);
        QObject::disconnect(waiting->running);
        if (auto then = std::exchange(waiting->then, {})) {
            then(listening);
        }
    };
    waiting->started = connect(&proxy_, &ProxyManager::started, this, [settle] { settle(true); });
    waiting->running = connect(&proxy_, &ProxyManager::isRunningChanged, this, [settle](bool running) {
        if (!running) {
            settle(false);
        }
    });
}

void SystemProxyLaunch::applyIfNeeded(std::function<void()> done) {
    QPointer<SystemProxyLaunch> self(this);
    whenStartSettles([self, done = std::move(done)](bool listening) mutable {
        if (!self) {
            return;
        }
        if (!listening) {
            logLine(QStringLiteral(
                "[SystemProxy] The local proxy is not listening; the system proxy is left as it is"));
            Platform::postMain([done = std::move(done)] {
                if (done) {
                    done();
                }
            });
            return;
        }
        self->applyToListeningProxy(std::move(done));
    });
}

void SystemProxyLaunch::applyToListeningProxy(std::function<void()> done) {
    auto finish = [done = std::move(done)] {
        if (done) {
            done();
        }
    };
    if (!manager_.isManagedHere()) {
        // Said once, not as a failure at every launch: there is nothing here to enable.
        Platform::UserDefaults& defaults = settings_;
        if (!defaults.boolValue(QLatin1String(SystemProxyManager::unmanagedNoticeShownKey))) {
            logLine(QLatin1String(SystemProxyManager::unmanagedNotice));
            defaults.setValue(QLatin1String(SystemProxyManager::unmanagedNoticeShownKey), true);
        }
        Platform::postMain(std::move(finish));
        return;
    }
    if (!manager_.isAutoProxyEnabled()) {
        promptProxyPermissionOnce();
        Platform::postMain(std::move(finish));
        return;
    }
    QPointer<SystemProxyLaunch> self(this);
    manager_.checkProxyStatus([self, finish](bool active) {
        if (active || !self) {
            finish();
            return;
        }
        HelperToolManager& helper = self->helper_;
        if (self->manager_.usesPrivilegedHelper() && !helper.helperXPCReachableAfterLaunchWait() &&
            helper.registrationStatus() == HelperRegistrar::requiresApproval) {
            helper.openLoginItemsThrottled(45);
        }
        self->manager_.enableProxy([self, finish](bool success, std::optional<QString> message) {
            if (!success) {
                logLine(QStringLiteral("[Ostrevo][Launch] enableProxy failed: ") +
                        message.value_or(QStringLiteral("nil")));
                if (self) {
                    self->showAutoConfigurePromptOnce();
                }
            }
            finish();
        });
    });
}

#include "SystemProxy/SystemProxyManager.h"

#include "Platform/AppSupport.h"
#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/NetworkServices.h"
#include "SystemProxy/ProxyHelperScript.h"
#include "SystemProxy/SystemProxyLaunch.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/SystemProxyWorkQueue.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

} // namespace

SystemProxyManager::SystemProxyManager(ProxyManager& proxy, HelperToolManager& helper,
                                       std::shared_ptr<SystemProxyService> service,
                                       Platform::Scheduler& scheduler, Platform::UserDefaults& settings)
    : proxy_(proxy), settings_(settings), service_(std::move(service)), scheduler_(&scheduler),
      desktopWork_(new SystemProxyWorkQueue(*scheduler_, this)),
      launch_(new SystemProxyLaunch(*this, proxy, helper, *desktopWork_, *scheduler_, settings)) {
    Platform::UserDefaults& defaults = settings_;
    if (!defaults.contains(QLatin1String(autoProxyEnabledKey))) {
        defaults.setValue(QLatin1String(autoProxyEnabledKey), true);
    }
    isAutoProxyEnabled_ = defaults.boolValue(QLatin1String(autoProxyEnabledKey), true);
    detectCurrentInterface();
    detectNetworkIP();
    // The script drives networksetup; a desktop whose proxy is set without the helper has no use for it.
    if (service_->usesPrivilegedHelper()) {
        ProxyHelperScript::create();
    }
    connect(&proxy, &ProxyManager::stopped, this, &SystemProxyManager::onCaptureStopped);
    connect(&proxy, &ProxyManager::started, this, &SystemProxyManager::onCaptureStarted);
}

SystemProxyManager::~SystemProxyManager() = default;

QString SystemProxyManager::portText() const {
    const quint16 port = proxy_.listeningPort();
    return port ? QString::number(port) : QLatin1String(proxyPort);
}

void SystemProxyManager::onCaptureStopped() {
    // The quit restores on its own, before it stops the proxy.
    if (!desktopWork_->isApplying() || !isManagedHere()) {
        return;
    }
    restoredOnStop_ = true;
    const QString primary = currentInterface_;
    logLine(QStringLiteral("[SystemProxy] Capture stopped: putting the desktop's own proxy settings back"));
    desktopWork_->run(SystemProxyWorkQueue::Kind::restore,
                      [primary, service = service_] { service->restore(primary); }, {});
}

void SystemProxyManager::onCaptureStarted() {
    if (!std::exchange(restoredOnStop_, false) || !desktopWork_->isApplying() || !isAutoProxyEnabled_ ||
        !isManagedHere()) {
        return;
    }
    QPointer<SystemProxyManager> self(this);
    checkProxyStatus([self](bool active) {
        if (active || !self) {
            return;
        }
        self->enableProxy([](bool success, std::optional<QString> message) {
            if (!success) {
                logLine(
                    QStringLiteral("[SystemProxy] Capture started, but the desktop was not pointed here: ") +
                    message.value_or(QStringLiteral("nil")));
            }
        });
    });
}

bool SystemProxyManager::isManagedHere() const {
    return service_->isManaged();
}

bool SystemProxyManager::usesPrivilegedHelper() const {
    return service_->usesPrivilegedHelper();
}

void SystemProxyManager::detectCurrentInterface() {
    QPointer<SystemProxyManager> self(this);
    Platform::runThenOnMain(
        nullptr,
        [self, service = service_] {
            std::optional<QString> found;
            if (!service->usesPrivilegedHelper()) {
                // The desktop names its own setting; nothing here has network services.
                const QStringList names = service->listServices();
                if (!names.isEmpty()) {
                    found = names.first();
                }
            } else {
                found = NetworkServices::primaryServiceName();
            }
            if (!found) {
                return;
            }
            Platform::onMain([self, name = *found] {
                if (self && self->currentInterface_ != name) {
                    self->currentInterface_ = name;
                    emit self->currentInterfaceChanged(name);
                }
            });
        },
        [] {});
}

void SystemProxyManager::detectNetworkIP() {
    QPointer<SystemProxyManager> self(this);
    Platform::runThenOnMain(
        nullptr,
        [self, service = service_] {
            const auto found = service->networkAddress();
            if (!found) {
                return;
            }
            Platform::onMain([self, address = found->first, line = found->second] {
                if (!self) {
                    return;
                }
                self->proxyHost_ = address;
                emit self->proxyHostChanged(address);
                logLine(line + address);
            });
        },
        [] {});
}

void SystemProxyManager::checkProxyStatus(std::function<void(bool)> completion) {
    const QString primary = NetworkServices::normalizeServiceName(currentInterface_);
    const QString port = portText();
    auto active = std::make_shared<bool>(false);
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::apply,
        [primary, port, active, service = service_] {
            *active = service->checkStatus(QLatin1String(proxyAddress), port, primary);
        },
        [active, completion = std::move(completion)] {
            if (completion) {
                completion(*active);
            }
        });
}

QString SystemProxyManager::restoreFilePath() {
    return Platform::applicationSupportFile(QLatin1String(restoreFileName));
}

void SystemProxyManager::restoreSystemProxy(std::function<void()> done) {
    // The quit: a check or enable under way finishes first and is undone here; none starts after this.
    desktopWork_->stopApplying();
    const QString primary = currentInterface_;
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::restore, [primary, service = service_] { service->restore(primary); },
        std::move(done));
}

void SystemProxyManager::markEnabled() {
    settings_.setValue(QLatin1String(autoProxyEnabledKey), true);
    if (!isAutoProxyEnabled_) {
        isAutoProxyEnabled_ = true;
        emit isAutoProxyEnabledChanged(true);
    }
}

void SystemProxyManager::enableProxy(std::function<void(bool, std::optional<QString>)> completion) {
    const QString primary = NetworkServices::normalizeServiceName(currentInterface_);
    const QString displayHost = proxyHost_;
    const QString port = portText();
    QPointer<SystemProxyManager> self(this);
    auto result = std::make_shared<SystemProxyResult>();
    // Snapshot, setting and verification all run off the main thread, after any other desktop work.
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::apply,
        [primary, displayHost, port, result, service = service_] {
            const QString host = QLatin1String(proxyAddress);
            // Only the Mac has network services and a primary one among them.
            const QString where = service->usesPrivilegedHelper()
                                      ? QStringLiteral("all network services")
                                      : QStringLiteral("the desktop's proxy setting");
            const QString primaryNote =
                service->usesPrivilegedHelper() ? QStringLiteral("; primary ") + primary : QString();
            logLine(QStringLiteral("[SystemProxy] Enabling proxy on ") + where +
                    QStringLiteral(", server: ") + host + QLatin1Char(':') + port +
                    QStringLiteral(" (display host ") + displayHost + primaryNote + QLatin1Char(')'));
            *result = service->enable(host, port, primary);
        },
        [self, result, completion = std::move(completion)] {
            if (result->success && self) {
                self->markEnabled();
            }
            if (completion) {
                completion(result->success, result->message);
            }
        });
}

void SystemProxyManager::prepareSystemProxyAtLaunch(std::function<void()> done) {
    launch_->prepare(std::move(done));
}

void SystemProxyManager::applySystemProxyIfNeeded(std::function<void()> done) {
    launch_->applyIfNeeded(std::move(done));
}

#include "SystemProxy/SystemProxyManager.h"

#include "Platform/AppSupport.h"
#include "Platform/MainThread.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ProcessRunner.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "SystemProxy/SystemProxySnapshot.h"
#include "SystemProxy/SystemProxyWorkQueue.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

namespace {

const QString networksetup = QString::fromLatin1(ProxyCommands::networksetup);

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t'))) {
        ++start;
    }
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) {
        --end;
    }
    return text.mid(start, end - start);
}

// "Key : value" per line; the first line whose key is exactly key gives its trimmed value.
std::optional<QString> lineValue(const QString& output, const QString& key) {
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.left(colon).trimmed() != key) {
            continue;
        }
        return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

void runInBackground(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

const char* const helperScriptLines =
    "#!/bin/bash\n"
    "# Quenloft Helper Script\n"
    "# This script is used to configure system proxy settings\n"
    "# macOS caches authorization for this script, reducing password prompts\n"
    "# Fixed path ensures consistent authorization caching\n"
    "\n"
    "INTERFACE=\"$1\"\n"
    "HOST=\"$2\"\n"
    "PORT=\"$3\"\n"
    "ACTION=\"$4\"\n"
    "\n"
    "if [ \"$ACTION\" = \"enable\" ]; then\n"
    "    networksetup -setwebproxy \"$INTERFACE\" \"$HOST\" \"$PORT\"\n"
    "    networksetup -setsecurewebproxy \"$INTERFACE\" \"$HOST\" \"$PORT\"\n"
    "elif [ \"$ACTION\" = \"disable\" ]; then\n"
    "    networksetup -setwebproxystate \"$INTERFACE\" off\n"
    "    networksetup -setsecurewebproxystate \"$INTERFACE\" off\n"
    "fi";

} // namespace

SystemProxyManager::SystemProxyManager(ProxyManager& proxy, HelperToolManager& helper)
    : proxy_(proxy), helper_(helper), scheduler_(&Platform::Scheduler::standard()),
      desktopWork_(new SystemProxyWorkQueue(*scheduler_, this)) {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    if (!defaults.contains(QLatin1String(autoProxyEnabledKey))) {
        defaults.setValue(QLatin1String(autoProxyEnabledKey), true);
    }
    isAutoProxyEnabled_ = defaults.boolValue(QLatin1String(autoProxyEnabledKey), true);
    detectCurrentInterface();
    detectNetworkIP();
    // The script drives networksetup; a desktop whose proxy is set without the helper has no use for it.
    if (sharedSystemProxyService()->usesPrivilegedHelper()) {
        createHelperScript();
    }
}

bool SystemProxyManager::isManagedHere() {
    return systemProxyService().isManaged();
}

void SystemProxyManager::detectCurrentInterface() {
    QPointer<SystemProxyManager> self(this);
    runInBackground([self] {
        if (!sharedSystemProxyService()->usesPrivilegedHelper()) {
            // The desktop names its own setting; nothing here has network services.
            const QStringList names = sharedSystemProxyService()->listServices();
            if (!names.isEmpty()) {
                Platform::onMain([self, name = names.first()] {
                    if (self && self->currentInterface_ != name) {
                        self->currentInterface_ = name;
                        emit self->currentInterfaceChanged(name);
                    }
                });
            }
            return;
        }
        const ProcessResult result = runProcess(networksetup, {QStringLiteral("-listallnetworkservices")});
        if (!result.launched) {
            logLine(QStringLiteral("[SystemProxy] Failed to detect interface: ") + result.standardError);
            return;
        }
        QStringList lines;
        for (const QString& line : result.standardOutput.split(QLatin1Char('\n'))) {
            lines << normalizeServiceName(line);
        }
        std::optional<QString> found;
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("Wi-Fi")) || line.contains(QLatin1String("AirPort"))) {
                found = line;
                break;
            }
        }
        for (qsizetype i = 0; !found && i < lines.size(); ++i) {
            if (lines[i].contains(QLatin1String("Ethernet"))) {
                found = lines[i];
            }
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
    });
}

std::optional<QString> SystemProxyManager::addressFromIfconfig(const QString& output) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1String("inet ")) || line.contains(QLatin1String("127.0.0.1"))) {
            continue;
        }
        // Split at any white space: ifconfig indents its address lines with a tab.
        const QStringList pieces = line.split(whiteSpace, Qt::SkipEmptyParts);
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            if (pieces[i] == QLatin1String("inet") && pieces[i + 1] != QLatin1String("127.0.0.1") &&
                pieces[i + 1].contains(QLatin1Char('.'))) {
                return pieces[i + 1];
            }
        }
    }
    return std::nullopt;
}

void SystemProxyManager::detectNetworkIP() {
    QPointer<SystemProxyManager> self(this);
    runInBackground([self] {
        auto publish = [self](const QString& address, const QString& line) {
            Platform::onMain([self, address, line] {
                if (!self) {
                    return;
                }
                self->proxyHost_ = address;
                emit self->proxyHostChanged(address);
                logLine(line + address);
            });
        };
        const ProcessResult en0 = runProcess(QStringLiteral("/sbin/ifconfig"), {QStringLiteral("en0")});
        if (!en0.launched) {
            logLine(QStringLiteral("[SystemProxy] Failed to detect IP via ifconfig: ") + en0.standardError);
        } else if (const auto address = addressFromIfconfig(en0.standardOutput + en0.standardError)) {
            publish(*address, QStringLiteral("[SystemProxy] ✅ Detected network IP: "));
            return;
        }
        const ProcessResult en1 = runProcess(QStringLiteral("/sbin/ifconfig"), {QStringLiteral("en1")});
        if (!en1.launched) {
            logLine(QStringLiteral("[SystemProxy] Failed to detect IP via fallback: ") + en1.standardError);
        } else if (const auto address = addressFromIfconfig(en1.standardOutput)) {
            publish(*address, QStringLiteral("[SystemProxy] ✅ Detected network IP (fallback): "));
        }
    });
}

QString SystemProxyManager::normalizeServiceName(const QString& name) {
    QString result = trimBlanks(name);
    if (result.startsWith(QLatin1Char('*'))) {
        result = trimBlanks(result.mid(1));
    }
    return result;
}

int SystemProxyManager::serviceRank(const QString& name) {
    const QString upper = name.toUpper();
    if (upper.contains(QLatin1String("WI-FI")) || upper.contains(QLatin1String("WIFI")) ||
        upper.contains(QLatin1String("AIRPORT"))) {
        return 0;
    }
    if (upper.contains(QLatin1String("ETHERNET"))) {
        return 1;
    }
    if (upper.contains(QLatin1String("USB")) || upper.contains(QLatin1String("IPHONE")) ||
        upper.contains(QLatin1String("ANDROID"))) {
        return 2;
    }
    if (upper.contains(QLatin1String("THUNDERBOLT"))) {
        return 9;
    }
    return 5;
}

QStringList SystemProxyManager::listEnabledNetworkServices() {
    const ProcessResult result = runProcess(networksetup, {QStringLiteral("-listallnetworkservices")});
    if (!result.launched) {
        return {};
    }
    QStringList services;
    for (const QString& raw : result.standardOutput.split(QLatin1Char('\n'))) {
        const QString line = trimBlanks(raw);
        const QString lower = line.toLower();
        if (line.isEmpty() || lower.startsWith(QLatin1String("an asterisk")) ||
            lower.contains(QLatin1String("that a network service is disabled")) ||
            line.startsWith(QLatin1Char('*'))) {
            continue;
        }
        services << line;
    }
    return services;
}

QStringList SystemProxyManager::targetServices(const QString& primary) {
    QStringList services = listEnabledNetworkServices();
    if (services.isEmpty()) {
        return {normalizeServiceName(primary)};
    }
    std::stable_sort(services.begin(), services.end(),
                     [](const QString& a, const QString& b) { return serviceRank(a) < serviceRank(b); });
    return services;
}

QString SystemProxyManager::rootEnableScript(const QString& host, const QString& port,
                                             const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::enable(host, port, targetServices(primary)), true);
}

QString SystemProxyManager::userEnableScript(const QString& host, const QString& port,
                                             const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::enable(host, port, targetServices(primary)), false);
}

QString SystemProxyManager::disableScript(const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::disable(targetServices(primary)), false);
}

std::optional<qint64> SystemProxyManager::scutilIntValue(const QString& output, const QString& key) {
    const auto text = lineValue(output, key);
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!text || !digits.match(*text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<QString> SystemProxyManager::scutilStringValue(const QString& output, const QString& key) {
    const auto text = lineValue(output, key);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

bool SystemProxyManager::scutilProxyMatches(const QString& output, const QString& host, const QString& port) {
    auto portText = [&](const char* key) -> QString {
        const auto value = scutilIntValue(output, QLatin1String(key));
        return value ? QString::number(*value) : QString();
    };
    return scutilIntValue(output, QStringLiteral("HTTPEnable")) == 1 &&
           scutilIntValue(output, QStringLiteral("HTTPSEnable")) == 1 &&
           scutilStringValue(output, QStringLiteral("HTTPProxy")) == host &&
           scutilStringValue(output, QStringLiteral("HTTPSProxy")) == host && portText("HTTPPort") == port &&
           portText("HTTPSPort") == port;
}

ServiceProxySetting SystemProxyManager::parseNetworksetupProxy(const QString& output) {
    ServiceProxySetting setting;
    setting.enabled = lineValue(output, QStringLiteral("Enabled")) == QLatin1String("Yes");
    setting.server = lineValue(output, QStringLiteral("Server")).value_or(QString());
    setting.port = lineValue(output, QStringLiteral("Port")).value_or(QString());
    return setting;
}

bool SystemProxyManager::networksetupProxyMatches(const QString& output, const QString& host,
                                                  const QString& port) {
    const ServiceProxySetting setting = parseNetworksetupProxy(output);
    return setting.enabled && setting.server == host && setting.port == port;
}

std::optional<QString> SystemProxyManager::scutilProxyOutput() {
    const ProcessResult result = runProcess(QStringLiteral("/usr/sbin/scutil"), {QStringLiteral("--proxy")});
    if (!result.launched || result.standardOutput.isEmpty()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

std::optional<QString> SystemProxyManager::networksetupOutput(const QStringList& arguments) {
    const ProcessResult result = runProcess(networksetup, arguments);
    if (!result.launched || result.standardOutput.isEmpty()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

bool SystemProxyManager::verifyProxyActive(const QString& host, const QString& port) {
    if (const auto scutil = scutilProxyOutput(); scutil && scutilProxyMatches(*scutil, host, port)) {
        return true;
    }
    for (const QString& service : listEnabledNetworkServices()) {
        const auto web = networksetupOutput({QStringLiteral("-getwebproxy"), service});
        if (!web) {
            continue;
        }
        const auto secure = networksetupOutput({QStringLiteral("-getsecurewebproxy"), service});
        if (!secure) {
            continue;
        }
        if (networksetupProxyMatches(*web, host, port) && networksetupProxyMatches(*secure, host, port)) {
            return true;
        }
    }
    return false;
}

bool SystemProxyManager::looksSuccessful(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.startsWith(QLatin1String("XPC:"))) {
        return false;
    }
    const QString lower = trimmed.toLower();
    for (const char* marker :
         {"failed to run command", "** error", "error: unable", "exited with status", "not authorized"}) {
        if (lower.contains(QLatin1String(marker))) {
            return false;
        }
    }
    return true;
}

void SystemProxyManager::checkProxyStatus(std::function<void(bool)> completion) {
    const QString primary = normalizeServiceName(currentInterface_);
    auto active = std::make_shared<bool>(false);
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::apply,
        [primary, active, service = sharedSystemProxyService()] {
            *active = service->checkStatus(QLatin1String(proxyAddress), QLatin1String(proxyPort), primary);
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
        SystemProxyWorkQueue::Kind::restore,
        [primary, service = sharedSystemProxyService()] { service->restore(primary); }, std::move(done));
}

// ---- enabling ----

void SystemProxyManager::markEnabled() {
    Platform::UserDefaults::standard().setValue(QLatin1String(autoProxyEnabledKey), true);
    if (!isAutoProxyEnabled_) {
        isAutoProxyEnabled_ = true;
        emit isAutoProxyEnabledChanged(true);
    }
}

void SystemProxyManager::enableProxy(std::function<void(bool, std::optional<QString>)> completion) {
    const QString primary = normalizeServiceName(currentInterface_);
    const QString displayHost = proxyHost_;
    QPointer<SystemProxyManager> self(this);
    auto result = std::make_shared<SystemProxyResult>();
    // Snapshot, setting and verification all run off the main thread, after any other desktop work.
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::apply,
        [primary, displayHost, result, service = sharedSystemProxyService()] {
            const QString host = QLatin1String(proxyAddress);
            const QString port = QLatin1String(proxyPort);
            // Only the Mac has network services and a primary one among them.
            const QString where = service->usesPrivilegedHelper() ? QStringLiteral("all network services")
                                                                  : QStringLiteral("the desktop's proxy setting");
            const QString primaryNote =
                service->usesPrivilegedHelper() ? QStringLiteral("; primary ") + primary : QString();
            logLine(QStringLiteral("[SystemProxy] Enabling proxy on ") + where + QStringLiteral(", server: ") +
                    host + QLatin1Char(':') + port + QStringLiteral(" (display host ") + displayHost +
                    primaryNote + QLatin1Char(')'));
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

// ---- launch ----

void SystemProxyManager::setScheduler(Platform::Scheduler* scheduler) {
    scheduler_ = scheduler ? scheduler : &Platform::Scheduler::standard();
    desktopWork_->setScheduler(*scheduler_);
}

void SystemProxyManager::promptProxyPermissionOnce() {
    if (Platform::UserDefaults::standard().boolValue(QLatin1String(hasShownProxyPermissionKey))) {
        return;
    }
    scheduler_->after(1000, nullptr, [] {
        Platform::NotificationCenter::defaultCenter().post(
            QLatin1String(requestFirstPermissionSheetNotification));
        Platform::UserDefaults::standard().setValue(QLatin1String(hasShownProxyPermissionKey), true);
    });
}

void SystemProxyManager::showAutoConfigurePromptOnce() {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    if (defaults.boolValue(QLatin1String(hasShownAutoConfigurePromptKey))) {
        return;
    }
    defaults.setValue(QLatin1String(hasShownAutoConfigurePromptKey), true);
    QPointer<SystemProxyManager> self(this);
    Platform::postMain([self] {
        if (self) {
            emit self->autoConfigurePromptRequested();
        }
    });
}

void SystemProxyManager::scheduleSilentProxyRetries() {
    QPointer<SystemProxyManager> self(this);
    for (const int delayMs : {3000, 8000, 20000}) {
        scheduler_->after(delayMs, nullptr, [self, delayMs] {
            if (!self || !self->isAutoProxyEnabled_) {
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

void SystemProxyManager::prepareSystemProxyAtLaunch(std::function<void()> done) {
    QPointer<SystemProxyManager> self(this);
    auto afterRestore = [self, done = std::move(done)]() mutable {
        if (!self) {
            return;
        }
        if (!self->proxy_.isRunning()) {
            self->proxy_.startProxy();
        }
        HelperToolManager* helper = &self->helper_;
        auto afterInstall = [self, helper, done = std::move(done)]() mutable {
            if (!self) {
                return;
            }
            self->scheduler_->after(1000, nullptr, [self, helper, done = std::move(done)]() mutable {
                if (!self) {
                    return;
                }
                self->applySystemProxyIfNeeded([self, helper, done = std::move(done)] {
                    if (self && self->isAutoProxyEnabled_ && isManagedHere()) {
                        self->scheduleSilentProxyRetries();
                    }
                    // The wait runs on its own; the launch step does not wait for it.
                    if (sharedSystemProxyService()->usesPrivilegedHelper()) {
                        runInBackground([helper] { helper->waitUntilHelperRunnable(45); });
                    }
                    if (done) {
                        done();
                    }
                });
            });
        };
        if (!sharedSystemProxyService()->usesPrivilegedHelper()) {
            afterInstall();
            return;
        }
        runInBackground([helper, afterInstall = std::move(afterInstall)]() mutable {
            helper->install();
            Platform::postMain(std::move(afterInstall));
        });
    };
    if (!QFileInfo(restoreFilePath()).isFile()) {
        afterRestore();
        return;
    }
    // A run that was killed left the user's settings behind: they go back before anything else.
    const QString primary = currentInterface_;
    desktopWork_->run(
        SystemProxyWorkQueue::Kind::restore,
        [primary, service = sharedSystemProxyService()] { service->restore(primary); },
        std::move(afterRestore));
}

void SystemProxyManager::applySystemProxyIfNeeded(std::function<void()> done) {
    if (!proxy_.isRunning()) {
        proxy_.startProxy();
    }
    auto finish = [done = std::move(done)] {
        if (done) {
            done();
        }
    };
    if (!isManagedHere()) {
        // Said once, not as a failure at every launch: there is nothing here to enable.
        Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
        if (!defaults.boolValue(QLatin1String(unmanagedNoticeShownKey))) {
            logLine(QLatin1String(unmanagedNotice));
            defaults.setValue(QLatin1String(unmanagedNoticeShownKey), true);
        }
        Platform::postMain(std::move(finish));
        return;
    }
    if (!isAutoProxyEnabled_) {
        promptProxyPermissionOnce();
        Platform::postMain(std::move(finish));
        return;
    }
    QPointer<SystemProxyManager> self(this);
    checkProxyStatus([self, finish](bool active) {
        if (active || !self) {
            finish();
            return;
        }
        HelperToolManager& helper = self->helper_;
        if (sharedSystemProxyService()->usesPrivilegedHelper() && !helper.helperXPCReachableAfterLaunchWait() &&
            helper.registrationStatus() == HelperRegistrar::requiresApproval) {
            helper.openLoginItemsThrottled(45);
        }
        self->enableProxy([self, finish](bool success, std::optional<QString> message) {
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

// ---- helper script ----

const char* SystemProxyManager::helperScriptText() {
    return helperScriptLines;
}

std::optional<QString> SystemProxyManager::helperScriptPath() {
    const QString base = Platform::applicationSupportDirectory();
    if (base.isEmpty()) {
        return std::nullopt;
    }
    return QDir(base).filePath(QStringLiteral("proxy-helper.sh"));
}

void SystemProxyManager::createHelperScript() {
    const auto path = helperScriptPath();
    if (!path) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Could not determine helper script path"));
        return;
    }
    const QString folder = QFileInfo(*path).absolutePath();
    if (!QDir().mkpath(folder)) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Failed to create script directory: could not create ") +
                folder);
        return;
    }
    if (QFileInfo::exists(*path)) {
        logLine(QStringLiteral("[SystemProxy] ✅ Helper script already exists at: ") + *path);
        return;
    }
    QSaveFile file(*path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        file.write(helperScriptLines);
        ok = file.commit();
    }
    ok = ok && QFile::setPermissions(*path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther);
    if (!ok) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Failed to create helper script: ") + file.errorString());
        return;
    }
    logLine(QStringLiteral("[SystemProxy] ✅ Helper script created at: ") + *path);
}

#include "SystemProxy/SystemProxyManager.h"

#include "Platform/MainThread.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/ProcessRunner.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {

const QString networksetup = QStringLiteral("/usr/sbin/networksetup");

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

std::optional<QString> scutilValue(const QString& output, const QString& key) {
    const QRegularExpression pattern(QStringLiteral("^\\s*") + QRegularExpression::escape(key) +
                                         QStringLiteral("\\s*:\\s*(\\S+)\\s*$"),
                                     QRegularExpression::MultilineOption);
    const auto match = pattern.match(output);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

} // namespace

SystemProxyManager& SystemProxyManager::shared() {
    static SystemProxyManager* instance = new SystemProxyManager();
    return *instance;
}

SystemProxyManager::SystemProxyManager() {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    if (!defaults.contains(QLatin1String(autoProxyEnabledKey))) {
        defaults.setValue(QLatin1String(autoProxyEnabledKey), true);
    }
    isAutoProxyEnabled_ = defaults.boolValue(QLatin1String(autoProxyEnabledKey), true);
    detectCurrentInterface();
}

void SystemProxyManager::detectCurrentInterface() {
    QPointer<SystemProxyManager> self(this);
    QThreadPool::globalInstance()->start([self] {
        const ProcessResult result = runProcess(networksetup, {QStringLiteral("-listallnetworkservices")});
        if (!result.launched || result.exitStatus != 0) {
            return;
        }
        QStringList lines;
        for (const QString& line : result.output.split(QLatin1Char('\n'))) {
            lines << normalizeServiceName(line);
        }
        std::optional<QString> found;
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("Wi-Fi")) || line.contains(QLatin1String("AirPort"))) {
                found = line;
                break;
            }
        }
        if (!found) {
            for (const QString& line : lines) {
                if (line.contains(QLatin1String("Ethernet"))) {
                    found = line;
                    break;
                }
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
    for (const QString& raw : result.output.split(QLatin1Char('\n'))) {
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

QString SystemProxyManager::quotedServiceName(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString SystemProxyManager::disableScript(const QString& primary) {
    QStringList groups;
    for (const QString& service : targetServices(primary)) {
        const QString q = quotedServiceName(service);
        groups << QStringLiteral("( /usr/sbin/networksetup -setwebproxystate ") + q +
                      QStringLiteral(" off && /usr/sbin/networksetup -setsecurewebproxystate ") + q +
                      QStringLiteral(" off && /usr/sbin/networksetup -setautoproxystate ") + q +
                      QStringLiteral(" off && /usr/sbin/networksetup -setproxyautodiscovery ") + q +
                      QStringLiteral(" off )");
    }
    return groups.join(QStringLiteral("; "));
}

QString SystemProxyManager::userEnableScript(const QString& host, const QString& port,
                                             const QString& primary) {
    QStringList groups;
    for (const QString& service : targetServices(primary)) {
        const QString q = quotedServiceName(service);
        const QString server = q + QLatin1Char(' ') + host + QLatin1Char(' ') + port;
        groups << QStringLiteral("( /usr/sbin/networksetup -setwebproxy ") + server +
                      QStringLiteral(" && /usr/sbin/networksetup -setwebproxystate ") + q +
                      QStringLiteral(" on && /usr/sbin/networksetup -setsecurewebproxy ") + server +
                      QStringLiteral(" && /usr/sbin/networksetup -setsecurewebproxystate ") + q +
                      QStringLiteral(" on )");
    }
    return groups.join(QStringLiteral("; "));
}

bool SystemProxyManager::scutilShowsProxy(const QString& output, const QString& host, const QString& port) {
    auto intValue = [&](const QString& key) -> std::optional<int> {
        const auto text = scutilValue(output, key);
        bool ok = false;
        const int value = text ? text->toInt(&ok) : 0;
        return ok ? std::optional<int>(value) : std::nullopt;
    };
    return intValue(QStringLiteral("HTTPEnable")) == 1 && intValue(QStringLiteral("HTTPSEnable")) == 1 &&
           scutilValue(output, QStringLiteral("HTTPProxy")) == host &&
           scutilValue(output, QStringLiteral("HTTPSProxy")) == host &&
           intValue(QStringLiteral("HTTPPort")).has_value() &&
           QString::number(*intValue(QStringLiteral("HTTPPort"))) == port &&
           intValue(QStringLiteral("HTTPSPort")).has_value() &&
           QString::number(*intValue(QStringLiteral("HTTPSPort"))) == port;
}

void SystemProxyManager::disableSystemProxy(const QString& primary, std::function<void()> completion) {
    QThreadPool::globalInstance()->start([primary, completion = std::move(completion)] {
        runBash(disableScript(primary)); // output and status are of no use at quit
        if (completion) {
            Platform::onMain(completion);
        }
    });
}

namespace {

bool systemProxyActive(const QString& primary) {
    const QString host = QLatin1String(SystemProxyManager::proxyHost);
    const QString port = QLatin1String(SystemProxyManager::proxyPort);
    const ProcessResult scutil = runProcess(QStringLiteral("/usr/sbin/scutil"), {QStringLiteral("--proxy")});
    if (scutil.launched && scutil.exitStatus == 0) {
        return SystemProxyManager::scutilShowsProxy(scutil.output, host, port);
    }
    const QString service = SystemProxyManager::normalizeServiceName(primary);
    for (const QString& query : {QStringLiteral("-getwebproxy"), QStringLiteral("-getsecurewebproxy")}) {
        const ProcessResult result = runProcess(networksetup, {query, service});
        if (!result.launched || !result.output.contains(QLatin1String("Enabled: Yes")) ||
            !result.output.contains(QLatin1String("Server: ") + host) ||
            !result.output.contains(QLatin1String("Port: ") + port)) {
            return false;
        }
    }
    return true;
}

} // namespace

void SystemProxyManager::checkProxyStatus(std::function<void(bool)> completion) {
    const QString primary = currentInterface_;
    QThreadPool::globalInstance()->start([primary, completion = std::move(completion)] {
        const bool active = systemProxyActive(primary);
        Platform::postMain([completion, active] {
            if (completion)
                completion(active);
        });
    });
}

void SystemProxyManager::enableProxy(std::function<void(bool, std::optional<QString>)> completion) {
    const QString primary = currentInterface_;
    QPointer<SystemProxyManager> self(this);
    QThreadPool::globalInstance()->start([self, primary, completion = std::move(completion)] {
        const ProcessResult result =
            runBash(userEnableScript(QLatin1String(proxyHost), QLatin1String(proxyPort), primary));
        const bool verified = systemProxyActive(primary);
        std::optional<QString> message;
        if (!verified) {
            message = result.launched ? QStringLiteral("System proxy not verified after enabling: %1")
                                            .arg(result.output.trimmed())
                                      : QStringLiteral("Could not run the network configuration tool");
        }
        Platform::postMain([self, completion, verified, message] {
            if (verified && self) {
                Platform::UserDefaults::standard().setValue(QLatin1String(autoProxyEnabledKey), true);
                if (!self->isAutoProxyEnabled_) {
                    self->isAutoProxyEnabled_ = true;
                    emit self->isAutoProxyEnabledChanged(true);
                }
            }
            if (completion)
                completion(verified, message);
        });
    });
}

void SystemProxyManager::promptProxyPermissionOnce() {
    if (Platform::UserDefaults::standard().boolValue(QLatin1String(hasShownProxyPermissionKey))) {
        return;
    }
    Platform::postMainAfter(1000, [] {
        Platform::NotificationCenter::defaultCenter().post(
            QLatin1String(requestFirstPermissionSheetNotification));
        Platform::UserDefaults::standard().setValue(QLatin1String(hasShownProxyPermissionKey), true);
    });
}

bool SystemProxyManager::isManagedHere() {
    return processRunner().isAvailable(networksetup);
}

void SystemProxyManager::applySystemProxyIfNeeded(std::function<void()> done) {
    ProxyManager& proxy = ProxyManager::shared();
    if (!proxy.isRunning()) {
        proxy.startProxy();
    }
    if (!isManagedHere()) {
        // Said once, not as a failure at every launch: there is nothing here to enable.
        Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
        if (!defaults.boolValue(QLatin1String(unmanagedNoticeShownKey))) {
            qInfo().noquote() << unmanagedNotice;
            defaults.setValue(QLatin1String(unmanagedNoticeShownKey), true);
        }
        if (done) {
            Platform::postMain(std::move(done));
        }
        return;
    }
    QPointer<SystemProxyManager> self(this);
    Platform::postMainAfter(1000, [self, done] {
        if (!self) {
            return;
        }
        if (!self->isAutoProxyEnabled_) {
            self->promptProxyPermissionOnce();
            if (done)
                done();
            return;
        }
        self->checkProxyStatus([self, done](bool active) {
            if (active || !self) {
                if (done)
                    done();
                return;
            }
            self->enableProxy([done](bool success, std::optional<QString> message) {
                if (!success) {
                    std::fprintf(stderr, "[Ostrevo][Launch] enableProxy failed: %s\n",
                                 qPrintable(message.value_or(QStringLiteral("nil"))));
                }
                if (done)
                    done();
            });
        });
    });
}

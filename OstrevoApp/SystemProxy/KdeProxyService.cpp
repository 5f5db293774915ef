#include "SystemProxy/KdeProxyService.h"

#include "Platform/Json.h"
#include "Platform/ProcessRunner.h"
#include "SystemProxy/ProxyRestoreFile.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QDebug>

namespace {

using Platform::Json::json;

const QString proxyType = QStringLiteral("ProxyType");
const QString httpProxy = QStringLiteral("httpProxy");
const QString httpsProxy = QStringLiteral("httpsProxy");

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

// kioslaverc keeps "scheme://host port"; a colon before the port is read the same.
QString proxyValue(const QString& host, const QString& port) {
    return QStringLiteral("http://") + host + QLatin1Char(' ') + port;
}

bool valueMatches(const std::optional<QString>& value, const QString& host, const QString& port) {
    return value && (*value == proxyValue(host, port) ||
                     *value == QStringLiteral("http://") + host + QLatin1Char(':') + port);
}

} // namespace

const QStringList& KdeProxyService::keptKeys() {
    static const QStringList keys{httpProxy,
                                  httpsProxy,
                                  QStringLiteral("ftpProxy"),
                                  QStringLiteral("socksProxy"),
                                  QStringLiteral("NoProxyFor"),
                                  QStringLiteral("ReversedException"),
                                  QStringLiteral("Proxy Config Script"),
                                  proxyType};
    return keys;
}

const QStringList& KdeProxyService::changedKeys() {
    static const QStringList keys{httpProxy, httpsProxy, proxyType};
    return keys;
}

KdeProxyService::KdeProxyService(std::shared_ptr<KioslavercFile> file, QString dbusSend, QString restorePath)
    : file_(std::move(file)), dbusSend_(std::move(dbusSend)), restorePath_(std::move(restorePath)) {}

QStringList KdeProxyService::listServices() {
    return {QStringLiteral("KDE proxy settings")};
}

std::optional<QString> KdeProxyService::read(const QString& key) {
    const KioslavercFile::Read read = file_->value(QLatin1String(group), key);
    if (!read.readable) {
        return QLatin1String(absentMarker);
    }
    return read.value;
}

bool KdeProxyService::write(const KioslavercFile::Changes& changes) {
    if (const std::optional<QString> failure = file_->write(QLatin1String(group), changes)) {
        logLine(QStringLiteral("[SystemProxy] kioslaverc was not written: ") + *failure);
        return false;
    }
    return true;
}

void KdeProxyService::announce() {
    if (dbusSend_.isEmpty()) {
        return;
    }
    // Running KIO workers read kioslaverc again on this signal; it carries no value.
    runProcess(dbusSend_, {QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
                           QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"),
                           QStringLiteral("string:")});
}

bool KdeProxyService::pointsAt(const QString& host, const QString& port) {
    return read(proxyType) == QLatin1String("1") && valueMatches(read(httpProxy), host, port) &&
           valueMatches(read(httpsProxy), host, port);
}

bool KdeProxyService::checkStatus(const QString& host, const QString& port, const QString&) {
    const bool active = pointsAt(host, port);
    logLine(QStringLiteral("[SystemProxy] Proxy status (KDE settings): ") + (active ? "true" : "false"));
    return active;
}

bool KdeProxyService::verify(const QString& host, const QString& port) {
    return pointsAt(host, port);
}

SystemProxyResult KdeProxyService::enable(const QString& host, const QString& port, const QString&) {
    const ProxyRestoreFile file(restorePath_);
    if (!file.exists()) {
        const bool alreadyOurs = pointsAt(host, port);
        json kept = json::array();
        for (const QString& key : keptKeys()) {
            std::optional<QString> value = read(key);
            if (value == QLatin1String(absentMarker)) {
                return {false, QStringLiteral("Could not read the desktop's proxy settings.")};
            }
            if (key == proxyType && alreadyOurs) {
                value = QStringLiteral("0"); // left by a run that could not restore
            }
            kept.push_back(value ? json{{"key", key.toStdString()}, {"value", value->toStdString()}}
                                 : json{{"key", key.toStdString()}, {"value", nullptr}});
        }
        if (auto failure = file.write(json{{"backend", backendName}, {"settings", kept}})) {
            logLine(QStringLiteral("[SystemProxy] ❌ ") + *failure);
            return {false, failure};
        }
    }
    const bool ok = write({{httpProxy, proxyValue(host, port)},
                           {httpsProxy, proxyValue(host, port)},
                           {proxyType, QStringLiteral("1")}});
    announce();
    if (verify(host, port)) {
        logLine(QStringLiteral("[SystemProxy] ✅ Proxy enabled and verified (KDE settings)"));
        return {true, std::nullopt};
    }
    const QString message = ok ? QStringLiteral("The desktop's proxy settings did not keep the new values.")
                               : QStringLiteral("The desktop did not take the proxy settings.");
    logLine(QStringLiteral("[SystemProxy] ❌ ") + message);
    return {false, message};
}

bool KdeProxyService::turnOffOurs() {
    if (!pointsAt(QLatin1String(SystemProxyManager::proxyAddress), QLatin1String(SystemProxyManager::proxyPort))) {
        return true;
    }
    const bool ok = write({{proxyType, QStringLiteral("0")}});
    announce();
    return ok;
}

bool KdeProxyService::restore(const QString&) {
    const ProxyRestoreFile file(restorePath_);
    const std::optional<json> settings = file.settingsFor(backendName);
    if (!settings) {
        return turnOffOurs();
    }
    // The kept value of each changed key (none: the key was not there), in the changed keys' order.
    QList<std::pair<QString, std::optional<QString>>> kept;
    for (const QString& key : changedKeys()) {
        for (const json& entry : *settings) {
            if (!entry.is_object() || entry.value("key", std::string()) != key.toStdString() ||
                !entry.contains("value")) {
                continue;
            }
            if (entry["value"].is_null()) {
                kept.append({key, std::nullopt});
            } else if (entry["value"].is_string()) {
                kept.append({key, QString::fromStdString(entry["value"].get<std::string>())});
            }
            break;
        }
    }
    if (kept.size() != changedKeys().size()) {
        // Not written by enable, which keeps them all: set aside like an unreadable one.
        const QString aside = file.keepAside();
        logLine(QStringLiteral("[SystemProxy] ⚠️ Incomplete restore file kept at: ") +
                (aside.isEmpty() ? file.path() : aside));
        return turnOffOurs();
    }
    KioslavercFile::Changes changes;
    for (const auto& [key, value] : kept) {
        if (read(key) != value) {
            changes.append({key, value});
        }
    }
    if (!changes.isEmpty()) {
        write(changes);
        announce();
    }
    // The file goes only once the values read back equal to it; else the next launch tries again.
    for (const auto& [key, value] : kept) {
        if (read(key) != value) {
            logLine(QStringLiteral("[SystemProxy] ❌ KDE did not take back %1; kept for the next launch").arg(key));
            return false;
        }
    }
    file.remove();
    logLine(QStringLiteral("[SystemProxy] Restored the desktop's proxy settings"));
    return true;
}

#include "SystemProxy/SystemProxySnapshot.h"

#include "Platform/Json.h"
#include "Platform/ProcessRunner.h"
#include "Platform/RuleFile.h"
#include "Platform/SaveFailures.h"
#include "SystemProxy/NetworkServices.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/ProxyRestoreFile.h"
#include "SystemProxy/ProxyToolOutput.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

const QString networksetup = QString::fromLatin1(ProxyCommands::networksetup);

using Platform::Json::json;

json settingJson(const ServiceProxySetting& setting) {
    return json{{"enabled", setting.enabled},
                {"server", setting.server.toStdString()},
                {"port", setting.port.toStdString()}};
}

std::optional<ServiceProxySetting> settingFromJson(const json& value) {
    if (!value.is_object() || !value.contains("enabled") || !value["enabled"].is_boolean() ||
        !value.contains("server") || !value["server"].is_string() || !value.contains("port") ||
        !value["port"].is_string()) {
        return std::nullopt;
    }
    return ServiceProxySetting{value["enabled"].get<bool>(),
                               QString::fromStdString(value["server"].get<std::string>()),
                               QString::fromStdString(value["port"].get<std::string>())};
}

struct ServiceSnapshot {
    QString service;
    ServiceProxySetting web;
    ServiceProxySetting secureWeb;
};

// The settings of each target, or the reason they could not be read.
std::optional<QString> readSnapshot(const QStringList& services, QList<ServiceSnapshot>& out) {
    for (const QString& service : services) {
        ServiceSnapshot snapshot{service, {}, {}};
        for (const auto& [verb, target] : {std::pair{"-getwebproxy", &snapshot.web},
                                           std::pair{"-getsecurewebproxy", &snapshot.secureWeb}}) {
            const ProcessResult result = runProcess(networksetup, {QLatin1String(verb), service});
            if (!result.launched || result.status != 0) {
                return QStringLiteral("Could not read the proxy settings of %1: %2")
                    .arg(service, result.standardError.trimmed());
            }
            *target = ProxyToolOutput::parseNetworksetupProxy(result.standardOutput);
        }
        out << snapshot;
    }
    return std::nullopt;
}

std::optional<QList<ServiceSnapshot>> loadSnapshot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const auto document = Platform::Json::parse(file.readAll());
    if (!document || !document->is_object() || !document->contains("services") ||
        !(*document)["services"].is_array()) {
        return std::nullopt;
    }
    QList<ServiceSnapshot> snapshots;
    for (const json& entry : (*document)["services"]) {
        if (!entry.is_object() || !entry.contains("service") || !entry["service"].is_string() ||
            !entry.contains("web") || !entry.contains("secureWeb")) {
            return std::nullopt;
        }
        const auto web = settingFromJson(entry["web"]);
        const auto secure = settingFromJson(entry["secureWeb"]);
        if (!web || !secure) {
            return std::nullopt;
        }
        snapshots << ServiceSnapshot{QString::fromStdString(entry["service"].get<std::string>()), *web,
                                     *secure};
    }
    return snapshots;
}

bool runStep(const QStringList& arguments) {
    const ProcessResult result = runProcess(networksetup, arguments);
    return result.launched && result.status == 0;
}

// Puts one proxy back as it was: its server and port when it had one, then its state.
bool restoreSetting(const QString& service, const ServiceProxySetting& setting, const char* setVerb,
                    const char* stateVerb) {
    bool ok = true;
    if (!setting.server.isEmpty()) {
        ok = runStep({QLatin1String(setVerb), service, setting.server,
                      setting.port.isEmpty() ? QStringLiteral("0") : setting.port}) &&
             ok;
    }
    return runStep({QLatin1String(stateVerb), service,
                    setting.enabled ? QStringLiteral("on") : QStringLiteral("off")}) &&
           ok;
}

// Without a snapshot only what points at the local proxy is turned off; anything else is the user's.
bool turnOffOurProxies(const QString& primary) {
    const QString host = QLatin1String(SystemProxyManager::proxyAddress);
    const QString port = QLatin1String(SystemProxyManager::proxyPort);
    bool ok = true;
    for (const QString& service : NetworkServices::targetServices(primary)) {
        for (const auto& [getVerb, stateVerb] :
             {std::pair{"-getwebproxy", "-setwebproxystate"},
              std::pair{"-getsecurewebproxy", "-setsecurewebproxystate"}}) {
            const ProcessResult result = runProcess(networksetup, {QLatin1String(getVerb), service});
            if (!result.launched || result.status != 0) {
                ok = false;
                continue;
            }
            if (ProxyToolOutput::networksetupProxyMatches(result.standardOutput, host, port)) {
                ok = runStep({QLatin1String(stateVerb), service, QStringLiteral("off")}) && ok;
            }
        }
    }
    return ok;
}

} // namespace

// Keeps the snapshot of the user's own settings unless one is already kept (an earlier enable of this run,
// or a run that ended without restoring): that one still holds what the user had.
std::optional<QString> SystemProxySnapshot::saveIfNone(const QStringList& services) {
    const QString path = SystemProxyManager::restoreFilePath();
    if (QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    QList<ServiceSnapshot> snapshots;
    if (auto failure = readSnapshot(services, snapshots)) {
        return failure;
    }
    json list = json::array();
    for (const ServiceSnapshot& snapshot : snapshots) {
        list.push_back(json{{"service", snapshot.service.toStdString()},
                            {"web", settingJson(snapshot.web)},
                            {"secureWeb", settingJson(snapshot.secureWeb)}});
    }
    // The enable that needs the file fails with this reason, which the user is shown.
    const Platform::SaveFailures::Quiet quiet;
    QString error;
    if (!Platform::RuleFile::writeOwnerOnly(path, Platform::Json::dumpBytes(json{{"services", list}}),
                                            &error)) {
        return QStringLiteral("Could not save the current proxy settings: ") + error;
    }
    return std::nullopt;
}

// Runs on a worker. True when everything was put back.
bool SystemProxySnapshot::restore(const QString& primary) {
    const QString path = SystemProxyManager::restoreFilePath();
    if (!QFileInfo(path).isFile()) {
        return turnOffOurProxies(primary);
    }
    const auto snapshots = loadSnapshot(path);
    if (!snapshots) {
        // Kept aside, not deleted: it may still hold the user's values, and the next enable saves anew.
        const QString aside = ProxyRestoreFile(path).keepAside();
        qInfo().noquote() << QStringLiteral("[SystemProxy] ⚠️ Unreadable restore file kept at: ") +
                                 (aside.isEmpty() ? path : aside);
        return turnOffOurProxies(primary);
    }
    bool ok = true;
    for (const ServiceSnapshot& snapshot : *snapshots) {
        ok = restoreSetting(snapshot.service, snapshot.web, "-setwebproxy", "-setwebproxystate") && ok;
        ok = restoreSetting(snapshot.service, snapshot.secureWeb, "-setsecurewebproxy",
                            "-setsecurewebproxystate") &&
             ok;
    }
    if (ok) {
        QFile::remove(path);
    }
    return ok;
}

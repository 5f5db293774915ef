#include "SystemProxy/GnomeProxyService.h"

#include "Platform/Json.h"
#include "SystemProxy/ProxyRestoreFile.h"
#include "SystemProxy/SystemProxyManager.h"

#include <QDebug>

namespace {

using Platform::Json::json;

const QString baseSchema = QLatin1String(GnomeProxyService::proxySchema);
const QString httpSchema = QStringLiteral("org.gnome.system.proxy.http");
const QString httpsSchema = QStringLiteral("org.gnome.system.proxy.https");

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

// gsettings prints strings in GVariant form: 'text'.
QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

} // namespace

const QList<GnomeProxyService::Setting>& GnomeProxyService::keptSettings() {
    static const QList<Setting> settings{
        {httpSchema, QStringLiteral("host")},
        {httpSchema, QStringLiteral("port")},
        {httpSchema, QStringLiteral("enabled")},
        {httpsSchema, QStringLiteral("host")},
        {httpsSchema, QStringLiteral("port")},
        {QStringLiteral("org.gnome.system.proxy.ftp"), QStringLiteral("host")},
        {QStringLiteral("org.gnome.system.proxy.ftp"), QStringLiteral("port")},
        {QStringLiteral("org.gnome.system.proxy.socks"), QStringLiteral("host")},
        {QStringLiteral("org.gnome.system.proxy.socks"), QStringLiteral("port")},
        {baseSchema, QStringLiteral("use-same-proxy")},
        {baseSchema, QStringLiteral("ignore-hosts")},
        {baseSchema, QStringLiteral("autoconfig-url")},
        {baseSchema, QStringLiteral("mode")},
    };
    return settings;
}

const QList<GnomeProxyService::Setting>& GnomeProxyService::changedSettings() {
    static const QList<Setting> settings{
        {httpSchema, QStringLiteral("host")},  {httpSchema, QStringLiteral("port")},
        {httpsSchema, QStringLiteral("host")}, {httpsSchema, QStringLiteral("port")},
        {baseSchema, QStringLiteral("mode")},
    };
    return settings;
}

GnomeProxyService::GnomeProxyService(std::shared_ptr<GnomeSettings> settings, QString restorePath)
    : settings_(std::move(settings)), restorePath_(std::move(restorePath)) {}

QStringList GnomeProxyService::listServices() {
    return {QStringLiteral("GNOME proxy settings")};
}

std::optional<QString> GnomeProxyService::get(const QString& schema, const QString& key) {
    return settings_->get(schema, key);
}

bool GnomeProxyService::pointsAt(const QString& host, const QString& port) {
    return get(baseSchema, QStringLiteral("mode")) == QLatin1String("'manual'") &&
           get(httpSchema, QStringLiteral("host")) == quoted(host) &&
           get(httpSchema, QStringLiteral("port")) == port &&
           get(httpsSchema, QStringLiteral("host")) == quoted(host) &&
           get(httpsSchema, QStringLiteral("port")) == port;
}

bool GnomeProxyService::checkStatus(const QString& host, const QString& port, const QString&) {
    const bool active = pointsAt(host, port);
    logLine(QStringLiteral("[SystemProxy] Proxy status (GNOME settings): ") + (active ? "true" : "false"));
    return active;
}

bool GnomeProxyService::verify(const QString& host, const QString& port) {
    return pointsAt(host, port);
}

SystemProxyResult GnomeProxyService::enable(const QString& host, const QString& port, const QString&) {
    const ProxyRestoreFile file(restorePath_);
    if (!file.exists()) {
        json kept = json::array();
        for (const Setting& setting : keptSettings()) {
            const auto value = get(setting.schema, setting.key);
            if (!value) {
                // Older schemas lack some keys; the ones that decide the proxy must be there.
                if (setting.schema == httpSchema || setting.schema == httpsSchema ||
                    setting.key == QLatin1String("mode")) {
                    return {false, QStringLiteral("Could not read the desktop's proxy settings.")};
                }
                continue;
            }
            kept.push_back(json{{"schema", setting.schema.toStdString()},
                                {"key", setting.key.toStdString()},
                                {"value", value->toStdString()}});
        }
        // Left pointing at us by a run that could not restore: the user's own choice was no proxy.
        if (pointsAt(host, port)) {
            for (json& entry : kept) {
                if (entry["key"] == "mode") {
                    entry["value"] = "'none'";
                }
            }
        }
        if (auto failure = file.write(json{{"backend", backendName}, {"settings", kept}})) {
            logLine(QStringLiteral("[SystemProxy] ❌ ") + *failure);
            return {false, failure};
        }
    }
    QString error;
    const bool ok = settings_->set({{httpSchema, QStringLiteral("host"), quoted(host)},
                                    {httpSchema, QStringLiteral("port"), port},
                                    {httpsSchema, QStringLiteral("host"), quoted(host)},
                                    {httpsSchema, QStringLiteral("port"), port},
                                    {baseSchema, QStringLiteral("mode"), QStringLiteral("'manual'")}},
                                   &error);
    if (verify(host, port)) {
        logLine(QStringLiteral("[SystemProxy] ✅ Proxy enabled and verified (GNOME settings)"));
        return {true, std::nullopt};
    }
    const QString message = ok ? QStringLiteral("The desktop's proxy settings did not keep the new values.")
                               : error;
    logLine(QStringLiteral("[SystemProxy] ❌ ") + message);
    return {false, message};
}

bool GnomeProxyService::turnOffOurs() {
    if (!pointsAt(QLatin1String(SystemProxyManager::proxyAddress),
                  QLatin1String(SystemProxyManager::proxyPort))) {
        return true;
    }
    return settings_->set({{baseSchema, QStringLiteral("mode"), QStringLiteral("'none'")}}, nullptr);
}

bool GnomeProxyService::restore(const QString&) {
    const ProxyRestoreFile file(restorePath_);
    const std::optional<json> settings = file.settingsFor(backendName);
    if (!settings) {
        return turnOffOurs();
    }
    // The kept value of each changed setting, in the changed settings' order.
    QList<GnomeSettings::Value> kept;
    for (const Setting& setting : changedSettings()) {
        for (const json& entry : *settings) {
            if (entry.is_object() && entry.value("schema", std::string()) == setting.schema.toStdString() &&
                entry.value("key", std::string()) == setting.key.toStdString() && entry.contains("value") &&
                entry["value"].is_string()) {
                kept.append({setting.schema, setting.key, QString::fromStdString(entry["value"].get<std::string>())});
                break;
            }
        }
    }
    if (kept.size() != changedSettings().size()) {
        // Not written by enable, which keeps them all: set aside like an unreadable one.
        const QString aside = file.keepAside();
        logLine(QStringLiteral("[SystemProxy] ⚠️ Incomplete restore file kept at: ") +
                (aside.isEmpty() ? file.path() : aside));
        return turnOffOurs();
    }
    settings_->putBack(kept);
    // The file goes only once the desktop reads the user's values back; else the next launch tries again.
    for (const GnomeSettings::Value& value : kept) {
        if (get(value.schema, value.key) != value.text) {
            logLine(QStringLiteral("[SystemProxy] ❌ The desktop did not take back %1 %2; kept for the next launch")
                        .arg(value.schema, value.key));
            return false;
        }
    }
    file.remove();
    logLine(QStringLiteral("[SystemProxy] Restored the desktop's proxy settings"));
    return true;
}

#include "SystemProxy/NetworkServices.h"

#include "Platform/ProcessRunner.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/ProxyToolOutput.h"

#include <QDebug>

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

} // namespace

QString NetworkServices::normalizeServiceName(const QString& name) {
    QString result = trimBlanks(name);
    if (result.startsWith(QLatin1Char('*'))) {
        result = trimBlanks(result.mid(1));
    }
    return result;
}

int NetworkServices::serviceRank(const QString& name) {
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

QStringList NetworkServices::listEnabledNetworkServices() {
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

QStringList NetworkServices::targetServices(const QString& primary) {
    QStringList services = listEnabledNetworkServices();
    if (services.isEmpty()) {
        return {normalizeServiceName(primary)};
    }
    std::stable_sort(services.begin(), services.end(),
                     [](const QString& a, const QString& b) { return serviceRank(a) < serviceRank(b); });
    return services;
}

std::optional<QString> NetworkServices::primaryServiceName() {
    const ProcessResult result = runProcess(networksetup, {QStringLiteral("-listallnetworkservices")});
    if (!result.launched) {
        logLine(QStringLiteral("[SystemProxy] Failed to detect interface: ") + result.standardError);
        return std::nullopt;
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
    return found;
}

std::optional<std::pair<QString, QString>> NetworkServices::networkAddress() {
    const ProcessResult en0 = runProcess(QStringLiteral("/sbin/ifconfig"), {QStringLiteral("en0")});
    if (!en0.launched) {
        logLine(QStringLiteral("[SystemProxy] Failed to detect IP via ifconfig: ") + en0.standardError);
    } else if (const auto address =
                   ProxyToolOutput::addressFromIfconfig(en0.standardOutput + en0.standardError)) {
        return std::pair{*address, QStringLiteral("[SystemProxy] ✅ Detected network IP: ")};
    }
    const ProcessResult en1 = runProcess(QStringLiteral("/sbin/ifconfig"), {QStringLiteral("en1")});
    if (!en1.launched) {
        logLine(QStringLiteral("[SystemProxy] Failed to detect IP via fallback: ") + en1.standardError);
    } else if (const auto address = ProxyToolOutput::addressFromIfconfig(en1.standardOutput)) {
        return std::pair{*address, QStringLiteral("[SystemProxy] ✅ Detected network IP (fallback): ")};
    }
    return std::nullopt;
}

QString NetworkServices::rootEnableScript(const QString& host, const QString& port, const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::enable(host, port, targetServices(primary)), true);
}

QString NetworkServices::userEnableScript(const QString& host, const QString& port, const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::enable(host, port, targetServices(primary)), false);
}

QString NetworkServices::disableScript(const QString& primary) {
    return ProxyCommands::render(ProxyCommandPlan::disable(targetServices(primary)), false);
}

std::optional<QString> NetworkServices::scutilProxyOutput() {
    const ProcessResult result = runProcess(QStringLiteral("/usr/sbin/scutil"), {QStringLiteral("--proxy")});
    if (!result.launched || result.standardOutput.isEmpty()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

std::optional<QString> NetworkServices::networksetupOutput(const QStringList& arguments) {
    const ProcessResult result = runProcess(networksetup, arguments);
    if (!result.launched || result.standardOutput.isEmpty()) {
        return std::nullopt;
    }
    return result.standardOutput;
}

bool NetworkServices::verifyProxyActive(const QString& host, const QString& port) {
    if (const auto scutil = scutilProxyOutput();
        scutil && ProxyToolOutput::scutilProxyMatches(*scutil, host, port)) {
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
        if (ProxyToolOutput::networksetupProxyMatches(*web, host, port) &&
            ProxyToolOutput::networksetupProxyMatches(*secure, host, port)) {
            return true;
        }
    }
    return false;
}

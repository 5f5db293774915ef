#include "SystemProxy/MacSystemProxyService.h"

#include "SystemProxy/HelperToolManager.h"
#include "Platform/ProcessRunner.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/NetworkServices.h"
#include "SystemProxy/ProxyToolOutput.h"
#include "SystemProxy/SystemProxySnapshot.h"

#include <QDebug>

namespace {

const QString networksetup = QString::fromLatin1(ProxyCommands::networksetup);

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

} // namespace

bool MacSystemProxyService::isManaged() const {
    return processRunner()->isAvailable(networksetup);
}

std::optional<std::pair<QString, QString>> MacSystemProxyService::networkAddress() {
    return NetworkServices::networkAddress();
}

QStringList MacSystemProxyService::listServices() {
    return NetworkServices::listEnabledNetworkServices();
}

bool MacSystemProxyService::checkStatus(const QString& host, const QString& port, const QString& primary) {
    if (const auto scutil = NetworkServices::scutilProxyOutput();
        scutil && ProxyToolOutput::scutilProxyMatches(*scutil, host, port)) {
        logLine(QStringLiteral("[SystemProxy] Proxy status (scutil): our HTTP+HTTPS proxy on ") + host +
                QLatin1Char(':') + port);
        return true;
    }
    const ProcessResult web = runProcess(networksetup, {QStringLiteral("-getwebproxy"), primary});
    const ProcessResult secure = runProcess(networksetup, {QStringLiteral("-getsecurewebproxy"), primary});
    if (!web.launched || !secure.launched) {
        logLine(QStringLiteral("[SystemProxy] Failed to check proxy status: ") +
                (web.launched ? secure.standardError : web.standardError));
        return false;
    }
    // Both must point at the local proxy: some other proxy being on is not ours being on.
    const bool webOn = ProxyToolOutput::networksetupProxyMatches(web.standardOutput, host, port);
    const bool secureOn = ProxyToolOutput::networksetupProxyMatches(secure.standardOutput, host, port);
    logLine(QStringLiteral("[SystemProxy] Proxy status (networksetup ") + primary + QStringLiteral(") HTTP: ") +
            (webOn ? "true" : "false") + QStringLiteral(", HTTPS: ") + (secureOn ? "true" : "false"));
    return webOn && secureOn;
}

SystemProxyResult MacSystemProxyService::enable(const QString& host, const QString& port,
                                                const QString& primary) {
    const QStringList targets = NetworkServices::targetServices(primary);
    const ProxyCommandPlan plan = ProxyCommandPlan::enable(host, port, targets);
    if (const auto failure = SystemProxySnapshot::saveIfNone(targets)) {
        logLine(QStringLiteral("[SystemProxy] ❌ ") + *failure);
        return {false, failure};
    }

    if (helper_) {
        helper_->refreshInstalledState();
    }
    QString reply;
    if (!helper_ || !helper_->isHelperToolInstalled()) {
        reply = QStringLiteral("XPC: Helper tool is not installed — enable Quenloft under System Settings "
                               "→ Login Items & Extensions.");
    } else if (!helper_->helperXPCReachableAfterLaunchWait()) {
        reply = QStringLiteral("XPC: Helper not verified yet — use fallback");
    } else {
        reply = helper_->executeEnableProxy(targets, 6, 750);
    }

    QString output = reply;
    if (reply.trimmed().startsWith(QLatin1String("XPC:"))) {
        logLine(QStringLiteral("[SystemProxy] Helper XPC unavailable — ") + reply.left(120) +
                QStringLiteral("…"));
        logLine(QStringLiteral("[SystemProxy] Fallback: running /usr/sbin/networksetup as current user (no "
                               "helper)"));
        const PlanRunResult result = ProxyCommands::run(plan);
        output = result.output;
        if (result.status != 0) {
            output += QStringLiteral("\n** Error: bash exited with status ") + QString::number(result.status);
        }
    }

    const bool judgedOk = ProxyToolOutput::looksSuccessful(output);
    const bool verified = verify(host, port);
    if (!verified) {
        if (const auto scutil = NetworkServices::scutilProxyOutput()) {
            logLine(QStringLiteral("[SystemProxy] scutil --proxy (verify failed):\n") + *scutil);
        }
    }
    if (verified && judgedOk) {
        logLine(QStringLiteral("[SystemProxy] ✅ Proxy enabled and verified (scutil / networksetup)"));
        return {true, std::nullopt};
    }
    if (verified) {
        logLine(QStringLiteral("[SystemProxy] ⚠️ Some networksetup steps reported errors, but proxy is "
                               "active — ") +
                output);
        return {true, std::nullopt};
    }
    if (judgedOk) {
        const QString message =
            QStringLiteral("networksetup exited OK but system proxy was not verified (output: ") + output +
            QLatin1Char(')');
        logLine(QStringLiteral("[SystemProxy] ❌ ") + message);
        return {false, message};
    }
    logLine(QStringLiteral("[SystemProxy] ❌ Failed to enable proxy: ") + output);
    return {false, output};
}

bool MacSystemProxyService::verify(const QString& host, const QString& port) {
    return NetworkServices::verifyProxyActive(host, port);
}

bool MacSystemProxyService::restore(const QString& primary) {
    return SystemProxySnapshot::restore(primary);
}

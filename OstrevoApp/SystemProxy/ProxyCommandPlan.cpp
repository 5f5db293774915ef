#include "SystemProxy/ProxyCommandPlan.h"

#include "Platform/ProcessRunner.h"

ProxyCommandPlan ProxyCommandPlan::enable(const QString& host, const QString& port,
                                          const QStringList& services) {
    ProxyCommandPlan plan;
    for (const QString& service : services) {
        plan.groups.append({{QStringLiteral("-setwebproxy"), service, host, port},
                            {QStringLiteral("-setwebproxystate"), service, QStringLiteral("on")},
                            {QStringLiteral("-setsecurewebproxy"), service, host, port},
                            {QStringLiteral("-setsecurewebproxystate"), service, QStringLiteral("on")}});
    }
    return plan;
}

ProxyCommandPlan ProxyCommandPlan::disable(const QStringList& services) {
    ProxyCommandPlan plan;
    for (const QString& service : services) {
        plan.groups.append({{QStringLiteral("-setwebproxystate"), service, QStringLiteral("off")},
                            {QStringLiteral("-setsecurewebproxystate"), service, QStringLiteral("off")},
                            {QStringLiteral("-setautoproxystate"), service, QStringLiteral("off")},
                            {QStringLiteral("-setproxyautodiscovery"), service, QStringLiteral("off")}});
    }
    return plan;
}

namespace ProxyCommands {

QString quotedServiceName(const QString& name) {
    QString escaped = name;
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString render(const ProxyCommandPlan& plan, bool root) {
    const QString tool = root ? QStringLiteral("os_ns") : QString::fromLatin1(networksetup);
    QStringList groups;
    for (const QList<QStringList>& group : plan.groups) {
        QStringList steps;
        for (const QStringList& step : group) {
            QStringList words{tool, step.value(0), quotedServiceName(step.value(1))};
            words += step.mid(2);
            steps << words.join(QLatin1Char(' '));
        }
        groups << QStringLiteral("( ") + steps.join(QStringLiteral(" && ")) + QStringLiteral(" )");
    }
    const QString body = groups.join(QStringLiteral("; "));
    return root ? QString::fromLatin1(rootPreamble) + body : body;
}

PlanRunResult run(const ProxyCommandPlan& plan, const QStringList& prefix) {
    QString standardOutput;
    QString standardError;
    int status = 0;
    for (const QList<QStringList>& group : plan.groups) {
        for (const QStringList& step : group) {
            const ProcessResult result =
                prefix.isEmpty()
                    ? runProcess(QString::fromLatin1(networksetup), step)
                    : runProcess(prefix.value(0),
                                 prefix.mid(1) + QStringList{QString::fromLatin1(networksetup)} + step);
            standardOutput += result.standardOutput;
            QString error = result.standardError;
            if (!error.isEmpty() && !error.endsWith(QLatin1Char('\n'))) {
                error += QLatin1Char('\n');
            }
            standardError += error;
            // The shell's status for a command it could not find.
            status = result.launched ? result.status : 127;
            if (status != 0) {
                break; // "&&": the rest of this group is skipped, the next group still runs
            }
        }
    }
    QStringList parts;
    for (const QString& part : {standardOutput.trimmed(), standardError.trimmed()}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return {parts.join(QLatin1Char('\n')).trimmed(), status};
}

} // namespace ProxyCommands

#include "SystemProxy/GsettingsTool.h"

#include "Platform/ProcessRunner.h"

#include <QDebug>

std::optional<QString> GsettingsTool::get(const QString& schema, const QString& key) {
    const ProcessResult result = runProcess(path_, {QStringLiteral("get"), schema, key});
    if (!result.launched || result.status != 0) {
        return std::nullopt;
    }
    QString value = result.standardOutput;
    if (value.endsWith(QLatin1Char('\n'))) {
        value.chop(1);
    }
    return value;
}

bool GsettingsTool::set(const QList<Value>& values, QString* error) {
    for (const Value& value : values) {
        const ProcessResult result =
            runProcess(path_, {QStringLiteral("set"), value.schema, value.key, value.text});
        if (!result.launched || result.status != 0) {
            if (error) {
                *error = QStringLiteral("The desktop did not take the proxy setting %1 %2")
                             .arg(value.schema, value.key);
            }
            qInfo().noquote() << QStringLiteral("[SystemProxy] gsettings set %1 %2 failed: %3")
                                     .arg(value.schema, value.key, result.standardError.trimmed());
            return false;
        }
    }
    return true;
}

void GsettingsTool::putBack(const QList<Value>& values) {
    for (const Value& value : values) {
        if (get(value.schema, value.key) == value.text) {
            continue;
        }
        // The tool cannot say what a reset gives: reset, and set only when that was not the value.
        runProcess(path_, {QStringLiteral("reset"), value.schema, value.key});
        if (get(value.schema, value.key) != value.text) {
            set({value}, nullptr);
        }
    }
}

bool GsettingsTool::hasKey(const QString& path, const QString& schema, const QString& key) {
    const ProcessResult result = runProcess(path, {QStringLiteral("list-keys"), schema}, 5000);
    return result.launched && result.status == 0 &&
           result.standardOutput.split(QLatin1Char('\n')).contains(key);
}

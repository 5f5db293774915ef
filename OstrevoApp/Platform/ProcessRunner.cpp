#include "Platform/ProcessRunner.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>

namespace {

QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

class QProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const QString& path, const QStringList& arguments, int timeLimitMs) override {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setProgram(path);
        process.setArguments(arguments);
        process.start(QIODevice::ReadOnly);
        ProcessResult result;
        if (!process.waitForStarted(-1)) {
            result.status = 1;
            result.standardError = process.errorString();
            return result;
        }
        result.launched = true;
        // waitForFinished keeps reading both pipes while it waits, so a chatty child never stalls.
        const bool finished = process.waitForFinished(timeLimitMs > 0 ? timeLimitMs : -1);
        if (!finished) {
            process.kill();
            process.waitForFinished(-1);
            result.status = -1;
            result.standardOutput = strictUtf8(process.readAllStandardOutput());
            result.standardError =
                QStringLiteral("timed out after %1 s").arg(QString::number((timeLimitMs + 999) / 1000));
            return result;
        }
        if (process.exitStatus() == QProcess::CrashExit) {
            result.status = process.exitCode() != 0 ? process.exitCode() : 128 + 9;
        } else {
            result.status = process.exitCode();
        }
        result.standardOutput = strictUtf8(process.readAllStandardOutput());
        result.standardError = strictUtf8(process.readAllStandardError());
        return result;
    }
};

QMutex runnerMutex;
std::shared_ptr<ProcessRunner>& installedRunner() {
    static std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>();
    return runner;
}

std::shared_ptr<ProcessRunner> currentRunner() {
    QMutexLocker lock(&runnerMutex);
    return installedRunner();
}

} // namespace

std::shared_ptr<ProcessRunner> makeQProcessRunner() {
    return std::make_shared<QProcessRunner>();
}

std::shared_ptr<ProcessRunner> processRunner() {
    return currentRunner();
}

void setProcessRunner(std::shared_ptr<ProcessRunner> runner) {
    QMutexLocker lock(&runnerMutex);
    installedRunner() = runner ? std::move(runner) : std::make_shared<QProcessRunner>();
}

ProcessResult runProcess(const QString& path, const QStringList& arguments, int timeLimitMs) {
    // Held by value so a runner replaced meanwhile outlives this run.
    const std::shared_ptr<ProcessRunner> runner = currentRunner();
    return runner->run(path, arguments, timeLimitMs);
}

bool ProcessRunner::isAvailable(const QString& path) const {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<QString> bootedSimulatorUDIDFromListing(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue devices = document.object().value(QLatin1String("devices"));
    if (!devices.isObject()) {
        return std::nullopt;
    }
    const QJsonObject runtimes = devices.toObject();
    for (auto it = runtimes.begin(); it != runtimes.end(); ++it) {
        if (!it.key().contains(QLatin1String("iOS")) || !it.value().isArray()) {
            continue;
        }
        const QJsonArray list = it.value().toArray();
        bool allObjects = true;
        for (const QJsonValue& element : list) {
            allObjects = allObjects && element.isObject();
        }
        if (!allObjects) {
            continue;
        }
        for (const QJsonValue& element : list) {
            const QJsonObject device = element.toObject();
            const QJsonValue state = device.value(QLatin1String("state"));
            if (state.isString() && state.toString() == QLatin1String("Booted")) {
                const QJsonValue udid = device.value(QLatin1String("udid"));
                if (udid.isString()) {
                    return udid.toString();
                }
                break; // a later booted device of the same runtime is not tried
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> findBootedSimulatorUDID() {
    const ProcessResult result =
        runProcess(QStringLiteral("/usr/bin/xcrun"),
                   {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"),
                    QStringLiteral("booted"), QStringLiteral("-j")});
    if (result.status != 0) {
        return std::nullopt;
    }
    return bootedSimulatorUDIDFromListing(result.standardOutput.toUtf8());
}

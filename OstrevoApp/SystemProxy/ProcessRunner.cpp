#include "SystemProxy/ProcessRunner.h"

#include <QFileInfo>

#include <QMutex>
#include <QProcess>

namespace {

class QProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments,
                      bool mergeStandardError) override {
        QProcess process;
        process.setProcessChannelMode(mergeStandardError ? QProcess::MergedChannels
                                                         : QProcess::SeparateChannels);
        process.start(program, arguments);
        ProcessResult result;
        if (!process.waitForStarted(10000)) {
            return result;
        }
        process.closeWriteChannel();
        process.waitForFinished(-1);
        result.launched = true;
        result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        return result;
    }
};

QMutex runnerMutex;
std::shared_ptr<ProcessRunner>& installedRunner() {
    static std::shared_ptr<ProcessRunner> runner = std::make_shared<QProcessRunner>();
    return runner;
}

} // namespace

ProcessRunner& processRunner() {
    QMutexLocker lock(&runnerMutex);
    return *installedRunner();
}

void setProcessRunner(std::shared_ptr<ProcessRunner> runner) {
    QMutexLocker lock(&runnerMutex);
    installedRunner() = runner ? std::move(runner) : std::make_shared<QProcessRunner>();
}

ProcessResult runProcess(const QString& program, const QStringList& arguments, bool mergeStandardError) {
    std::shared_ptr<ProcessRunner> runner;
    {
        QMutexLocker lock(&runnerMutex);
        runner = installedRunner();
    }
    return runner->run(program, arguments, mergeStandardError);
}

ProcessResult runBash(const QString& command) {
    return runProcess(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command}, true);
}

bool ProcessRunner::isAvailable(const QString& program) const {
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
}

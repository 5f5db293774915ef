#include "Platform/ProcessRunner.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>

#include <cstdarg>
#include <sched.h>
#include <sys/types.h>

// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs on the parent's
// memory. ThreadSanitizer's clone takes every clone for a fork and runs its hook for a forked child there,
// on the parent's own state: the thread that started the child then ignores every later access and
// hand-over, other threads' orderings get mixed up, and reports follow that are none. A clone that shares
// the memory goes straight to the C library here; the child only execs. Any other clone is the sanitizer's.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone libc = [] {
        void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return reinterpret_cast<Clone>(library ? dlsym(library, "clone") : nullptr);
    }();
    static const Clone sanitizer = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const Clone real = (flags & CLONE_VM) && libc ? libc : sanitizer;
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace {

QString strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

class QProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const QString& path, const QStringList& arguments, int timeLimitMs) override {
        // A tool this system does not have (the other desktop's, a helper not installed) is answered here:
        // starting it would clone the whole app only for the exec to fail.
        const QFileInfo tool(path);
        if (tool.isAbsolute() && !(tool.isFile() && tool.isExecutable())) {
            ProcessResult missing;
            missing.status = 1;
            missing.standardError = tool.exists() ? QStringLiteral("Permission denied")
                                                  : QStringLiteral("No such file or directory");
            return missing;
        }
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

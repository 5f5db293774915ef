#include "SystemProxy/HelperRegistrar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

LocalHelperRegistrar::LocalHelperRegistrar(QString bundle, QString socketPath)
    : bundle_(std::move(bundle)), socketPath_(std::move(socketPath)) {}

LocalHelperRegistrar::~LocalHelperRegistrar() {
    std::lock_guard lock(mutex_);
    stopChild();
}

QString LocalHelperRegistrar::helperExecutablePath() const {
    return QDir(bundle_).filePath(QStringLiteral("ostrevo-helper"));
}

std::optional<QString> LocalHelperRegistrar::bundleVersion() const {
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) {
        return std::nullopt;
    }
    return version;
}

bool LocalHelperRegistrar::childRunning() {
    if (child_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return false;
    }
    return true;
}

void LocalHelperRegistrar::stopChild() {
    if (!childRunning()) {
        return;
    }
    ::kill(child_, SIGTERM);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
}

int LocalHelperRegistrar::status() {
    if (!QFileInfo(helperExecutablePath()).isExecutable()) {
        return notFound;
    }
    std::lock_guard lock(mutex_);
    if (!childRunning()) {
        return notRegistered;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    const bool accepts = socket.waitForConnected(1000);
    socket.abort();
    return accepts ? enabled : notRegistered;
}

std::optional<HelperRegistrar::Error> LocalHelperRegistrar::registerService() {
    const QByteArray program = QFile::encodeName(helperExecutablePath());
    if (!QFileInfo(helperExecutablePath()).isExecutable()) {
        return Error{3, QStringLiteral("No helper executable at ") + helperExecutablePath()};
    }
    std::lock_guard lock(mutex_);
    if (childRunning()) {
        return std::nullopt;
    }
    const QByteArray socket = QFile::encodeName(socketPath_);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return Error{errno, QString::fromLocal8Bit(std::strerror(errno))};
    }
    if (pid == 0) {
        // The helper must not outlive the application that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        const char* argv[] = {program.constData(), "--socket", socket.constData(), nullptr};
        ::execv(program.constData(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    child_ = pid;
    return std::nullopt;
}

void LocalHelperRegistrar::unregisterService(std::function<void(std::optional<QString>)> completion) {
    {
        std::lock_guard lock(mutex_);
        stopChild();
    }
    if (completion) {
        completion(std::nullopt);
    }
}

void LocalHelperRegistrar::openLoginItems() {
    qInfo().noquote() << QStringLiteral(
        "[HelperToolManager] Login Items settings requested (not available here)");
}

#include "SystemProxy/HelperRegistrar.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In the forked child before exec: nothing of the application (the proxy's port above all) goes along.
void closeInheritedDescriptors() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) {
        return;
    }
#endif
    rlimit limit{};
    const rlim_t last =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) {
        ::close(static_cast<int>(fd));
    }
}

} // namespace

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
    if (childExited_->load()) {
        reaper_.join();
        child_ = -1;
        return false;
    }
    return true;
}

void LocalHelperRegistrar::stopChild() {
    if (child_ <= 0) {
        return;
    }
    if (!childExited_->load()) {
        ::kill(child_, SIGTERM);
    }
    reaper_.join();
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
    // The helper is forked by the thread that then waits for it: the parent-death signal follows the
    // thread that forked, so the helper ends with the application, not with whichever thread asked, and it
    // is reaped whenever it ends.
    auto exited = std::make_shared<std::atomic<bool>>(false);
    std::promise<int> forked;
    auto forkResult = forked.get_future();
    reaper_ = std::thread([program, socket, parent, exited, &forked] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(1);
            }
            closeInheritedDescriptors();
            const char* argv[] = {program.constData(), "--socket", socket.constData(), nullptr};
            ::execv(program.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        forked.set_value(pid < 0 ? -errno : pid);
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        exited->store(true);
    });
    const int pid = forkResult.get();
    if (pid < 0) {
        reaper_.join();
        return Error{-pid, QString::fromLocal8Bit(std::strerror(-pid))};
    }
    child_ = pid;
    childExited_ = exited;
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

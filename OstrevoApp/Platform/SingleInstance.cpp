#include "Platform/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr quint32 requestMagic = 0x4f535452; // "OSTR"
constexpr char answerTaken = 'K';
// A request is a handful of paths; anything larger is not one of ours.
constexpr qint64 requestLimit = 1 << 20;

// The user at the other end of a connection.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), name_(QStringLiteral("ostrevo-%1").arg(::getuid())) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::defaultFolder() {
    // $XDG_RUNTIME_DIR, or a private folder Qt makes for this user when the session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QStringList SingleInstance::filesFromArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isFile()) {
            files << info.absoluteFilePath();
        }
    }
    return files;
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
}

QString SingleInstance::lockPath() const {
    return QDir(folder_).filePath(name_ + QStringLiteral(".lock"));
}

SingleInstance::Claim SingleInstance::claim(const QStringList& files) {
    if (lock_ < 0) {
        QDir().mkpath(folder_);
        const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock_ = fd;
        } else if (fd >= 0) {
            ::close(fd);
            return handOver(files);
        } else {
            // No lock can be made here (a read-only runtime folder): run rather than refuse to start.
            qWarning("[App] cannot lock %s: running without the one-copy check", qUtf8Printable(lockPath()));
            return Claim::running;
        }
    }
    if (!listen()) {
        qWarning("[App] cannot listen on %s: later launches start copies of their own",
                 qUtf8Printable(socketPath()));
    }
    return Claim::running;
}

bool SingleInstance::listen() {
    if (server_) {
        return true;
    }
    // Whatever sits at the path was left by a copy that no longer holds the lock.
    QLocalServer::removeServer(socketPath());
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(*socket)) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
    server_ = std::move(server);
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (socket->bytesAvailable() > requestLimit) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.startTransaction();
    quint32 magic = 0;
    QStringList files;
    in >> magic >> files;
    if (!in.commitTransaction()) {
        return; // the rest is still on its way
    }
    if (magic != requestMagic) {
        socket->abort();
        return;
    }
    socket->write(&answerTaken, 1);
    socket->disconnectFromServer();
    // After the answer: opening a file may wait for the user, and the other launch is waiting to end.
    QMetaObject::invokeMethod(this, [this, files] { emit openRequested(files); }, Qt::QueuedConnection);
}

SingleInstance::Claim SingleInstance::handOver(const QStringList& files) const {
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << requestMagic << files;

    const QDeadlineTimer deadline(handOverLimitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            // The running copy took the lock a moment ago and is not listening yet.
            QThread::msleep(20);
            continue;
        }
        socket.write(request);
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())) && socket.bytesToWrite() > 0) {
            return Claim::noAnswer;
        }
        // Once written the request waits in the socket for the running copy, which may still be starting
        // and not yet reading; its answer is awaited only while the limit allows.
        while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState &&
               !deadline.hasExpired()) {
            socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        return Claim::handedOver;
    }
    return Claim::noAnswer;
}

void SingleInstance::release() {
    if (server_) {
        server_->close(); // removes the socket file
        server_.reset();
    }
    if (lock_ >= 0) {
        ::close(lock_); // drops the lock
        lock_ = -1;
    }
}

} // namespace Platform

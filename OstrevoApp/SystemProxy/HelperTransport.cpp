#include "SystemProxy/HelperTransport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {

HelperReply connectionError(const QString& description, int code, const QString& details) {
    return {HelperReply::Kind::connectionError, false,
            QStringLiteral("XPC: Connection error: %1 [QLocalSocket %2] %3")
                .arg(description)
                .arg(code)
                .arg(details)};
}

} // namespace

QString LocalSocketTransport::defaultSocketPath() {
    QString base = qEnvironmentVariable("OSTREVO_HELPER_SOCKET_DIR");
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty()) {
            base = QDir::tempPath();
        }
        base += QStringLiteral("/ostrevo-helper");
    }
    QDir().mkpath(base);
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return base + QStringLiteral("/helper.sock");
}

HelperReply LocalSocketTransport::send(const QByteArray& requestBody) {
    const QDeadlineTimer deadline(limitMs_);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return connectionError(socket.errorString(), socket.error(), socketPath_);
    }
    // Whoever listens there must be this user: another user's server would see and answer our requests.
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0 ||
        credentials.uid != getuid()) {
        socket.abort();
        return connectionError(QStringLiteral("helper runs as another user"), -1, socketPath_);
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(requestBody.size()), frame.data());
    socket.write(frame + requestBody);
    QByteArray reply;
    while (!deadline.hasExpired()) {
        if (reply.size() >= 4 && reply.size() >= 4 + qFromBigEndian<quint32>(reply.constData())) {
            break;
        }
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
            break;
        }
        socket.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        reply += socket.readAll();
    }
    if (reply.size() < 4 || reply.size() < 4 + qFromBigEndian<quint32>(reply.constData())) {
        if (deadline.hasExpired()) {
            return {HelperReply::Kind::timedOut, false,
                    QStringLiteral("XPC: Connection error: timed out after 12s (helper did not reply)")};
        }
        return connectionError(QStringLiteral("connection closed without a reply"), -1, socketPath_);
    }
    const QJsonObject object =
        QJsonDocument::fromJson(reply.mid(4, qFromBigEndian<quint32>(reply.constData()))).object();
    const QString status = object.value(QLatin1String("status")).toString();
    return {HelperReply::Kind::answered, status == QLatin1String("ok"),
            object.value(QLatin1String("output")).toString()};
}

#include "SystemProxy/HelperTransport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray frame(const QByteArray& body) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), bytes.data());
    return bytes + body;
}

// The real helper, serving on a socket in the test's own folder.
class RealHelper : public ::testing::Test {
protected:
    void SetUp() override {
        const QString program = QCoreApplication::applicationDirPath() + "/../OstrevoApp/ostrevo-helper";
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        socketPath = folder.filePath("helper.sock");
        helper.start(program, {"--socket", socketPath});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socketPath); }));
    }
    void TearDown() override {
        helper.kill();
        helper.waitForFinished(10000);
    }

    // Sends raw bytes; the reply object, or nothing when the helper closed without answering.
    std::optional<QJsonObject> exchange(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(10000)) {
            ADD_FAILURE() << "cannot connect: " << socket.errorString().toStdString();
            return std::nullopt;
        }
        socket.write(bytes);
        socket.flush();
        QByteArray reply;
        for (int i = 0; i < 100 && socket.state() == QLocalSocket::ConnectedState; ++i) {
            socket.waitForReadyRead(200);
            reply += socket.readAll();
        }
        reply += socket.readAll();
        if (reply.size() < 4) {
            return std::nullopt;
        }
        const quint32 length = qFromBigEndian<quint32>(reply.constData());
        EXPECT_EQ(length, static_cast<quint32>(reply.size() - 4));
        return QJsonDocument::fromJson(reply.mid(4)).object();
    }
    std::optional<QJsonObject> request(const QByteArray& json) { return exchange(frame(json)); }
    QString status(const std::optional<QJsonObject>& reply) {
        return reply ? reply->value("status").toString() : QStringLiteral("(no reply)");
    }

    TempFolder folder;
    QString socketPath;
    QProcess helper;
};

} // namespace

TEST_F(RealHelper, AnswersTheProbeAndRefusesEverythingElseThenKeepsServing) {
    EXPECT_EQ(status(request(R"({"operation":"probe","privileged":false})")), "ok");

    const QString marker = folder.filePath("ran");
    const QByteArray touch = marker.toUtf8();
    const QList<QByteArray> refused = {
        R"({"operation":"run","command":"touch )" + touch + R"(","privileged":true})",
        R"({"operation":"enableProxy","services":["Wi-Fi"],"privileged":true,"host":"10.9.9.9"})",
        R"({"operation":"enableProxy","services":["Wi-Fi"]})",
        R"({"operation":"probe","privileged":"yes"})",
        R"({"operation":"enableProxy","services":"Wi-Fi","privileged":false})",
        R"({"operation":"enableProxy","services":["a","b"],"privileged":false})",
        R"({"operation":"enableProxy","services":[""],"privileged":false})",
        R"({"operation":"enableProxy","services":["bad\u0007name"],"privileged":false})",
        "not json at all",
        "[1,2,3]",
    };
    for (const QByteArray& body : refused) {
        EXPECT_EQ(status(request(body)), "refused") << body.toStdString();
    }
    EXPECT_EQ(status(exchange(QByteArray::fromHex("00100000") + "x")), "refused") << "oversized frame";

    // One printable name is accepted while the helper lists no services (as here), and reaches the tool as
    // one argument: nothing in it is interpreted.
    const QByteArray name = "Wi-Fi; touch " + touch + " $(touch " + touch + ")";
    const auto enabled =
        request(R"({"operation":"enableProxy","services":[")" + name + R"("],"privileged":true})");
    ASSERT_EQ(status(enabled), "ok");
    const QString output = enabled->value("output").toString();
    EXPECT_TRUE(output.startsWith("OstrevoHelper: console_uid=")) << output.toStdString();
    EXPECT_TRUE(output.endsWith("** Error: bash exited with status 127")) << output.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    EXPECT_EQ(status(request(R"({"operation":"probe","privileged":true})")), "ok");
}

TEST_F(RealHelper, AnotherUsersProcessGetsNoAnswer) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    // Let the other user reach the socket at all, so the helper's own check is what turns it away.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::WriteOther | QFileDevice::ExeOther));
    ASSERT_EQ(chmod(QFile::encodeName(socketPath).constData(), 0777), 0);
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray probe = frame(R"({"operation":"probe","privileged":false})");

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls here.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
            _exit(3);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.constData(),
               std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            _exit(2);
        }
        if (send(fd, probe.constData(), probe.size(), MSG_NOSIGNAL) < 0) {
            // a peer closed at once may refuse the write; that is no answer either
        }
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 10000) <= 0) {
            _exit(4);
        }
        char byte = 0;
        _exit(read(fd, &byte, 1) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(exitStatus));
    EXPECT_EQ(WEXITSTATUS(exitStatus), 0)
        << "1: answered, 2: could not connect, 3: no uid change, 4: kept open";

    EXPECT_EQ(status(request(R"({"operation":"probe","privileged":false})")), "ok");
}

TEST_F(RealHelper, TheAppsTransportGetsTheHelpersStatus) {
    LocalSocketTransport transport(socketPath);
    const HelperReply probe = transport.send(R"({"operation":"probe","privileged":false})");
    EXPECT_EQ(probe.kind, HelperReply::Kind::answered);
    EXPECT_TRUE(probe.accepted);
    const HelperReply refused = transport.send(R"({"operation":"shell","privileged":false})");
    EXPECT_EQ(refused.kind, HelperReply::Kind::answered);
    EXPECT_FALSE(refused.accepted);
}

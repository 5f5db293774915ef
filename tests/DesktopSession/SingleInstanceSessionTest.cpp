// A second launch of the application while one runs, as the file manager's "Open With" does it: the real
// program twice, in the session's own runtime folder, home and data folder.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString desktopProxy() {
    return gsettings({"list-recursively", "org.gnome.system.proxy"}) +
           gsettings({"list-recursively", "org.gnome.system.proxy.http"}) +
           gsettings({"list-recursively", "org.gnome.system.proxy.https"});
}

bool pointsAtProxy() {
    return gsettings({"get", "org.gnome.system.proxy", "mode"}).trimmed() == "'manual'" &&
           gsettings({"get", "org.gnome.system.proxy.http", "host"}).trimmed() == "'127.0.0.1'" &&
           gsettings({"get", "org.gnome.system.proxy.https", "host"}).trimmed() == "'127.0.0.1'";
}

bool waitFor(const std::function<bool()>& condition, int limitMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QThread::msleep(200);
    }
    return true;
}

QString dataFolder() {
    return qEnvironmentVariable("OSTREVO_DATA_DIR");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file of the data folder with a digest of its bytes, leaving out the HAR sessions the import adds.
QStringList dataFiles() {
    QStringList files;
    QDirIterator it(dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A settings lock, and the hidden scratch and temporary files of a write, exist only while the running
        // copy writes; they hold nothing of the user's.
        const QString name = QFileInfo(path).fileName();
        const bool inFlight = name.startsWith('.') && (name.contains(".encode-") || name.contains(".tmp-"));
        if (path.contains("HarSessions") || path.endsWith("har_session_index.json") || path.endsWith(".lock") ||
            inFlight) {
            continue;
        }
        files << QDir(dataFolder()).relativeFilePath(path) + " " +
                     QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex();
    }
    files.sort();
    return files;
}

const QByteArray capture = R"({"log":{"version":"1.2","creator":{"name":"curl","version":"8"},"entries":[
{"startedDateTime":"2024-05-01T10:00:00.000Z","time":12,
 "request":{"method":"GET","url":"https://handed.example/over?x=1","httpVersion":"HTTP/1.1","cookies":[],
  "headers":[{"name":"Host","value":"handed.example"}],"queryString":[{"name":"x","value":"1"}],
  "headersSize":-1,"bodySize":0},
 "response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","cookies":[],
  "headers":[{"name":"Content-Type","value":"text/plain"}],
  "content":{"size":2,"mimeType":"text/plain","text":"ok"},"redirectURL":"","headersSize":-1,"bodySize":2},
 "cache":{},"timings":{"send":1,"wait":10,"receive":1}}]}})";

class SingleInstanceSession : public ::testing::Test {
protected:
    void SetUp() override {
        gsettings({"set", "org.gnome.system.proxy", "mode", "'manual'"});
        gsettings({"set", "org.gnome.system.proxy.http", "host", "'corp.example'"});
        gsettings({"set", "org.gnome.system.proxy.http", "port", "3128"});
        QFile::remove(restoreFile());
        QFile::remove(QDir(dataFolder()).filePath("har_session_index.json"));
        ASSERT_TRUE(files.isValid());
        QFile har(files.filePath("capture.har"));
        ASSERT_TRUE(har.open(QIODevice::WriteOnly));
        har.write(capture);
    }

    void TearDown() override {
        for (QProcess* app : {&first, &second}) {
            if (app->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
                if (!app->waitForFinished(30000)) {
                    app->kill();
                    app->waitForFinished();
                }
            }
        }
    }

    static QString restoreFile() { return QDir(dataFolder()).filePath("system_proxy_restore.json"); }

    static void launch(QProcess& app, const QStringList& arguments = {}) {
        app.setProgram(QStringLiteral(OSTREVO_APP_PATH));
        app.setArguments(arguments);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start();
        ASSERT_TRUE(app.waitForStarted());
    }

    // Launches the program and waits for it to end on its own; its exit code, -1 while it still runs.
    int launchAndWait(const QStringList& arguments) {
        QProcess later;
        later.setWorkingDirectory(files.path());
        launch(later, arguments);
        if (!later.waitForFinished(30000)) {
            later.kill();
            later.waitForFinished();
            return -1;
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    static bool sessionListed() {
        return readAll(QDir(dataFolder()).filePath("har_session_index.json")).contains("capture.har");
    }

    QTemporaryDir files;
    QProcess first;
    QProcess second;
};

TEST_F(SingleInstanceSession, ASecondLaunchHandsItsFileToTheRunningCopyAndLeavesTheDesktopAlone) {
    launch(first);
    ASSERT_TRUE(waitFor(pointsAtProxy)) << desktopProxy().toStdString();
    ASSERT_TRUE(waitFor([] { return QFile::exists(restoreFile()); }));
    const QByteArray restore = readAll(restoreFile());
    const QStringList data = dataFiles();

    // By a name relative to where the file manager started it: the running copy has another folder.
    EXPECT_EQ(launchAndWait({"capture.har"}), 0) << "the second copy keeps running";
    EXPECT_TRUE(waitFor(sessionListed)) << "the running copy did not open the file";
    EXPECT_EQ(launchAndWait({}), 0) << "a plain launch keeps running";

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(pointsAtProxy()) << "a second copy put the user's values back: " << desktopProxy().toStdString();
    EXPECT_EQ(readAll(restoreFile()), restore);
    EXPECT_EQ(dataFiles(), data);
}

TEST_F(SingleInstanceSession, AfterTheRunningCopyIsKilledTheNextLaunchRunsAndTakesLaterFiles) {
    launch(first);
    ASSERT_TRUE(waitFor(pointsAtProxy)) << desktopProxy().toStdString();
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(30000));

    // The socket the killed copy left stays until the new copy replaces it with its own.
    // (The file system may give the new socket the old one's inode: its change time tells them apart.)
    const auto socketMade = [] {
        struct stat info {};
        const QString path =
            qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/ostrevo-%1.socket").arg(::getuid());
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            return QByteArray();
        }
        return QByteArray::number(qulonglong(info.st_ino)) + ' ' + QByteArray::number(qlonglong(info.st_ctim.tv_sec)) +
               '.' + QByteArray::number(qlonglong(info.st_ctim.tv_nsec));
    };
    const QByteArray left = socketMade();
    ASSERT_FALSE(left.isEmpty()) << "the killed copy left no socket";
    launch(second);
    ASSERT_TRUE(waitFor([&] { return socketMade() != left && !socketMade().isEmpty(); }));
    // The new copy is the running one: a later launch hands its file to it and ends.
    EXPECT_EQ(launchAndWait({files.filePath("capture.har")}), 0);
    EXPECT_TRUE(waitFor(sessionListed));
    EXPECT_EQ(second.state(), QProcess::Running);
}

} // namespace

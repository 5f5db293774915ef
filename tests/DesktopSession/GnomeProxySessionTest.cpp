// The application against the desktop's real proxy setting (gsettings with dconf), in a session of its own.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList schemas{"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                          "org.gnome.system.proxy.https", "org.gnome.system.proxy.ftp",
                          "org.gnome.system.proxy.socks"};

QString gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(20000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

void set(const QString& schema, const QString& key, const QString& value) {
    gsettings({QStringLiteral("set"), schema, key, value});
}

// Only the keys that hold a value of their own (a key at its default is not listed).
QString dconfDump() {
    QProcess process;
    process.start(QStringLiteral("dconf"), {QStringLiteral("dump"), QStringLiteral("/system/proxy/")});
    process.waitForFinished(20000);
    EXPECT_EQ(process.exitCode(), 0) << "dconf (dconf-cli) missing? " << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every key of every proxy schema, as gsettings prints it.
QString everything() {
    QString all;
    for (const QString& schema : schemas) {
        all += gsettings({QStringLiteral("list-recursively"), schema});
    }
    return all;
}

// The port the app's engine listens on in this run (OSTREVO_PORT), one no other test holds.
QString enginePort;

QString freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound ? QString::number(ntohs(address.sin_port)) : QStringLiteral("19470");
}

// The desktop names the engine's own port, not the product's default.
bool pointsAtProxy() {
    return gsettings({"get", "org.gnome.system.proxy", "mode"}).trimmed() == "'manual'" &&
           gsettings({"get", "org.gnome.system.proxy.http", "host"}).trimmed() == "'127.0.0.1'" &&
           gsettings({"get", "org.gnome.system.proxy.http", "port"}).trimmed() == enginePort &&
           gsettings({"get", "org.gnome.system.proxy.https", "host"}).trimmed() == "'127.0.0.1'" &&
           gsettings({"get", "org.gnome.system.proxy.https", "port"}).trimmed() == enginePort;
}

bool waitFor(const std::function<bool()>& condition, int limitMs = 60000, int pollMs = 200) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QThread::msleep(pollMs);
    }
    return true;
}

QString restoreFile() {
    return QDir(qEnvironmentVariable("OSTREVO_DATA_DIR")).filePath("system_proxy_restore.json");
}

class GnomeProxySession : public ::testing::Test {
protected:
    void SetUp() override {
        // A user with a PAC address in auto mode, their own HTTP and SOCKS proxies and a long ignore list.
        QStringList hosts;
        for (int i = 0; i < 50; ++i) {
            hosts << QStringLiteral("'host-%1.internal.example'").arg(i);
        }
        set("org.gnome.system.proxy", "mode", "'auto'");
        set("org.gnome.system.proxy", "autoconfig-url", "'http://wpad.example/proxy.pac?x=1&y=\\'q\\''");
        set("org.gnome.system.proxy", "ignore-hosts", "[" + hosts.join(", ") + "]");
        set("org.gnome.system.proxy.http", "host", "'corp-proxy.example'");
        set("org.gnome.system.proxy.http", "port", "3128");
        set("org.gnome.system.proxy.socks", "host", "'socks.example'");
        set("org.gnome.system.proxy.socks", "port", "1080");
        users = everything();
        usersDump = dconfDump();
        ASSERT_TRUE(users.contains("host-49.internal.example")) << "gsettings did not keep the values";
        ASSERT_FALSE(usersDump.contains("[https]")) << "the HTTPS proxy is to stay at its defaults";
        QFile::remove(restoreFile());
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    void launch() {
        // The gsettings the app would find first records each run, then runs the real one.
        const QString tools = QDir(qEnvironmentVariable("HOME")).filePath("recording-tools");
        QDir().mkpath(tools);
        QFile wrapper(QDir(tools).filePath("gsettings"));
        if (!wrapper.exists()) {
            ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
            wrapper.write("#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/runs\"\nexec " +
                          QFile::encodeName(QStandardPaths::findExecutable("gsettings")) + " \"$@\"\n");
            wrapper.close();
            wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", tools + ":" + environment.value("PATH"));
        enginePort = freeLoopbackPort();
        environment.insert("OSTREVO_PORT", enginePort);
        app.setProcessEnvironment(environment);
        app.setProgram(QStringLiteral(OSTREVO_APP_PATH));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start();
        ASSERT_TRUE(app.waitForStarted());
    }

    void stop(int signal) {
        ::kill(static_cast<pid_t>(app.processId()), signal);
        ASSERT_TRUE(app.waitForFinished(30000));
    }

    // What the app ran gsettings for, one line per run.
    static QString toolRuns() {
        QFile runs(QDir(qEnvironmentVariable("HOME")).filePath("recording-tools/runs"));
        return runs.open(QIODevice::ReadOnly) ? QString::fromUtf8(runs.readAll()) : QString();
    }

    QProcess app;
    QString users;
    QString usersDump;
};

TEST_F(GnomeProxySession, LaunchKeepsTheUsersValuesAndQuitPutsThemBackExactly) {
    launch();
    ASSERT_TRUE(waitFor(pointsAtProxy)) << everything().toStdString();
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(restoreFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile kept(restoreFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray keptBytes = kept.readAll();
    EXPECT_TRUE(keptBytes.contains("wpad.example/proxy.pac")) << keptBytes.constData();
    EXPECT_TRUE(keptBytes.contains("host-49.internal.example"));

    stop(SIGTERM);
    EXPECT_EQ(everything(), users);
    EXPECT_EQ(dconfDump(), usersDump) << "keys the user never set are reset, not written";
    EXPECT_FALSE(QFile::exists(restoreFile()));
}

// GIO reads and writes the setting in the app's own process: neither the launch nor the quit waits for a
// gsettings process, and the user's values still come back byte for byte.
TEST_F(GnomeProxySession, TheSettingIsReadAndWrittenWithoutRunningGsettings) {
    QFile::remove(QDir(qEnvironmentVariable("HOME")).filePath("recording-tools/runs"));
    launch();
    ASSERT_TRUE(waitFor(pointsAtProxy)) << everything().toStdString();
    stop(SIGTERM);
    EXPECT_EQ(everything(), users);
    EXPECT_EQ(dconfDump(), usersDump);
    EXPECT_EQ(toolRuns(), QString());
}

// The quit arrives while the launch is enabling: the user's values are kept by then, and what the enable
// still writes is undone before the process ends.
TEST_F(GnomeProxySession, ASigtermDuringTheEnableStillPutsTheUsersValuesBack) {
    launch();
    ASSERT_TRUE(waitFor([] { return QFile::exists(restoreFile()); }, 60000, 2));
    stop(SIGTERM);
    EXPECT_EQ(everything(), users);
    EXPECT_EQ(dconfDump(), usersDump);
    EXPECT_FALSE(QFile::exists(restoreFile()));
}

TEST_F(GnomeProxySession, AfterAKillTheNextLaunchPutsTheUsersValuesBackFirst) {
    launch();
    ASSERT_TRUE(waitFor(pointsAtProxy)) << everything().toStdString();
    stop(SIGKILL);
    ASSERT_TRUE(pointsAtProxy()); // nothing ran at the kill
    ASSERT_TRUE(QFile::exists(restoreFile()));

    // The next run is set not to enable the proxy, so what it leaves is what its restore put back.
    QSettings defaults(QDir(qEnvironmentVariable("OSTREVO_DATA_DIR")).filePath("UserDefaults.ini"),
                       QSettings::IniFormat);
    defaults.setValue("com.ostrevo.autoProxyEnabled", false);
    defaults.setValue("com.ostrevo.hasShownProxyPermission", true);
    defaults.sync();
    launch();
    EXPECT_TRUE(waitFor([this] { return everything() == users; })) << everything().toStdString();
    EXPECT_TRUE(waitFor([] { return !QFile::exists(restoreFile()); }));
    stop(SIGTERM);
    EXPECT_EQ(everything(), users);
    EXPECT_EQ(dconfDump(), usersDump);
    defaults.setValue("com.ostrevo.autoProxyEnabled", true);
    defaults.sync();
}

TEST_F(GnomeProxySession, AnUnreadableRestoreFileIsKeptAsideAndTheUsersValuesStay) {
    QDir().mkpath(QFileInfo(restoreFile()).absolutePath());
    QFile broken(restoreFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    broken.close();

    launch();
    ASSERT_TRUE(waitFor(pointsAtProxy)) << everything().toStdString();
    stop(SIGTERM);
    EXPECT_EQ(everything(), users);
    const QStringList aside = QDir(QFileInfo(restoreFile()).absolutePath())
                                  .entryList({"system_proxy_restore.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile keptAside(QFileInfo(restoreFile()).absoluteDir().filePath(aside.first()));
    ASSERT_TRUE(keptAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptAside.readAll(), QByteArray("{not json"));
    keptAside.remove();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The Linux desktops' proxy settings: KDE's kioslaverc through its config tools, the choice of service, and
// a desktop without any proxy setting.

#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Platform/ProcessRunner.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/GnomeProxyService.h"
#include "SystemProxy/GsettingsTool.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/KdeProxyService.h"
#include "SystemProxy/KioslavercFile.h"
#include "SystemProxy/ManualProxyService.h"
#include "SystemProxy/ProxyHelperScript.h"
#include "SystemProxy/SystemProxyChooser.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"

#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Every tool the code runs, with its whole command line; each answers as if it did its work.
class RecordedTools : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments, int) override {
        QMutexLocker lock(&mutex_);
        commandLines << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return {0, {}, {}, true};
    }
    QStringList commandLines;

private:
    QMutex mutex_;
};

class KdeProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QStringList hosts;
        for (int i = 0; i < 50; ++i) {
            hosts << QStringLiteral("host-%1.internal.example").arg(i);
        }
        // A user on a PAC address with a SOCKS proxy, an HTTP proxy that needs their password, and a long
        // exception list; no HTTPS proxy key at all. Another group before and after, as KDE writes them.
        users = "[Cache Settings]\nCacheEnabled=true\n\n[Proxy Settings]\nNoProxyFor=" +
                hosts.join(QLatin1Char(',')).toUtf8() +
                "\nProxy Config Script=http://wpad.example/proxy.pac\nProxyType=2\n"
                "httpProxy=http://alice:s3cret-pass@corp-proxy.example 3128\n"
                "socksProxy=socks://socks.example 1080\n\n[Other]\nkey=value\n";
        writeFile(kioslaverc(), users);
        setProcessRunner(tools);
    }
    void TearDown() override { setProcessRunner(nullptr); }

    QString restorePath() const { return folder.filePath("system_proxy_restore.json"); }
    QString kioslaverc() const { return folder.filePath("kioslaverc"); }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray bytes() const {
        QFile file(kioslaverc());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The "Proxy Settings" group as the file holds it.
    QMap<QString, QString> values() const {
        QMap<QString, QString> group;
        bool inGroup = false;
        for (const QByteArray& line : bytes().split('\n')) {
            if (line.startsWith('[')) {
                inGroup = line == "[Proxy Settings]";
            } else if (inGroup && line.contains('=')) {
                group.insert(QString::fromUtf8(line.left(line.indexOf('='))),
                             QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
            }
        }
        return group;
    }

    QTemporaryDir folder;
    std::shared_ptr<RecordedTools> tools = std::make_shared<RecordedTools>();
    QByteArray users;
    KdeProxyService service{std::make_shared<KioslavercFile>(folder.filePath("kioslaverc")),
                            "/usr/bin/dbus-send", folder.filePath("system_proxy_restore.json")};
};

TEST_F(KdeProxy, EnablingPointsBothProxiesHereAndTellsKio) {
    const SystemProxyResult result = service.enable("127.0.0.1", "9090", {});
    EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(values().value("ProxyType"), "1");
    EXPECT_EQ(values().value("httpProxy"), "http://127.0.0.1 9090");
    EXPECT_EQ(values().value("httpsProxy"), "http://127.0.0.1 9090");
    EXPECT_TRUE(bytes().startsWith("[Cache Settings]\nCacheEnabled=true\n\n[Proxy Settings]\n"));
    EXPECT_TRUE(bytes().endsWith("\n\n[Other]\nkey=value\n"));
    ASSERT_FALSE(tools->commandLines.isEmpty());
    EXPECT_EQ(tools->commandLines.last(), "/usr/bin/dbus-send --type=signal /KIO/Scheduler "
                                          "org.kde.KIO.Scheduler.reparseSlaveConfiguration string:");
    EXPECT_TRUE(service.checkStatus("127.0.0.1", "9090", {}));

    for (const QString& path : {restorePath(), kioslaverc()}) {
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
    }
}

TEST_F(KdeProxy, RestorePutsBackEveryValueAndDeletesWhatWasNotThere) {
    const QMap<QString, QString> before = values();
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    // A second enable of the same run must not take our own values for the user's.
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    EXPECT_TRUE(service.restore({}));
    EXPECT_EQ(values(), before); // httpsProxy deleted, not left empty
    EXPECT_EQ(bytes(), users);
    EXPECT_FALSE(QFile::exists(restorePath()));
    EXPECT_FALSE(service.checkStatus("127.0.0.1", "9090", {}));
}

// Other local users see every process's command line: the user's proxy password must be on none.
TEST_F(KdeProxy, NoCommandLineShowsTheUsersProxyPassword) {
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    service.checkStatus("127.0.0.1", "9090", {});
    ASSERT_TRUE(service.restore({}));
    EXPECT_EQ(values().value("httpProxy"), "http://alice:s3cret-pass@corp-proxy.example 3128");
    ASSERT_FALSE(tools->commandLines.isEmpty()) << "KIO is told of each change";
    for (const QString& line : tools->commandLines) {
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
    }
}

TEST_F(KdeProxy, AFileOfAnotherShapeIsEditedInPlace) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray enabled; // the file with our proxy set
    };
    const QList<Case> cases{
        {"no file",
         {},
         "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 9090\n"
         "httpsProxy=http://127.0.0.1 9090\n"},
        {"no group", "[Cache Settings]\nCacheEnabled=true\n",
         "[Cache Settings]\nCacheEnabled=true\n\n[Proxy Settings]\nProxyType=1\n"
         "httpProxy=http://127.0.0.1 9090\nhttpsProxy=http://127.0.0.1 9090\n"},
        {"escaped values and a comment",
         "# mine\n[Proxy Settings]\nNoProxyFor=\\sa\\,b\\s\nProxyType=0\nhttpProxy=http://x\\ty 1\n",
         "# mine\n[Proxy Settings]\nNoProxyFor=\\sa\\,b\\s\nProxyType=1\nhttpProxy=http://127.0.0.1 9090\n"
         "httpsProxy=http://127.0.0.1 9090\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(kioslaverc());
        if (!c.before.isNull()) {
            writeFile(kioslaverc(), c.before);
        }
        ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
        EXPECT_EQ(bytes(), c.enabled);
        ASSERT_TRUE(service.restore({}));
        EXPECT_EQ(bytes(), c.before);
    }
}

TEST_F(KdeProxy, AnUnreadableRestoreFileIsKeptAsideAndOnlyOurProxyIsTurnedOff) {
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    QFile file(restorePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json at all");
    file.close();

    service.restore({});
    EXPECT_EQ(values().value("ProxyType"), "0");
    const QStringList aside = QDir(folder.path()).entryList({"system_proxy_restore.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not json at all"));

    // The next enable keeps the user's values anew instead of failing on the bad file.
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    ASSERT_TRUE(service.restore({}));
    EXPECT_EQ(values().value("ProxyType"), "0"); // the run left ours on: the user had no proxy
}

TEST(SystemProxyChoice, ByDesktopAndByWhatIsPresent) {
    struct Case {
        const char* desktop;
        QStringList tools;
        bool schema;        // the gsettings tool knows it
        bool inProcess;     // GIO here knows it
        const char* expected;
    };
    const QList<Case> cases{
        {"KDE", {"kreadconfig6", "kwriteconfig6", "gsettings"}, true, true, "kde"},
        {"KDE", {"kreadconfig5", "kwriteconfig5"}, false, false, "kde"},
        {"KDE", {"gsettings"}, true, false, "gnome through gsettings"}, // no KDE tools: what answers decides
        {"ubuntu:GNOME", {"gsettings", "kwriteconfig5", "kreadconfig5"}, true, true, "gnome in process"},
        {"ubuntu:GNOME", {"gsettings"}, true, false, "gnome through gsettings"},
        {"GNOME", {}, false, true, "gnome in process"}, // no tool needed
        {"X-Cinnamon", {"gsettings"}, true, true, "gnome in process"},
        {"GNOME", {"gsettings"}, false, false, "manual"}, // the schema is not installed
        {"", {}, false, false, "manual"},
    };
    class InProcess : public GnomeSettings {
    public:
        std::optional<QString> get(const QString&, const QString&) override { return std::nullopt; }
        bool set(const QList<Value>&, QString*) override { return false; }
        void putBack(const QList<Value>&) override {}
    };
    for (const Case& c : cases) {
        SystemProxyChooser chooser;
        chooser.desktop = QString::fromLatin1(c.desktop);
        chooser.findExecutable = [&c](const QString& name) {
            return c.tools.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        chooser.hasProxySchema = [&c](const QString&) { return c.schema; };
        chooser.inProcessSettings = [&c]() -> std::shared_ptr<GnomeSettings> {
            return c.inProcess ? std::make_shared<InProcess>() : nullptr;
        };
        const auto service = chooser.choose(QStringLiteral("/nonexistent/restore.json"));
        const auto* gnome = dynamic_cast<GnomeProxyService*>(service.get());
        const char* kind = dynamic_cast<KdeProxyService*>(service.get()) ? "kde"
                           : gnome && dynamic_cast<InProcess*>(gnome->settings().get()) ? "gnome in process"
                           : gnome && dynamic_cast<GsettingsTool*>(gnome->settings().get()) ? "gnome through gsettings"
                           : dynamic_cast<ManualProxyService*>(service.get()) ? "manual"
                                                                               : "other";
        EXPECT_STREQ(kind, c.expected) << c.desktop << " " << c.tools.join(',').toStdString();
    }
}

// Records every tool run; none may happen where the desktop has no proxy setting.
class CountingRunner : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList&, int) override {
        QMutexLocker lock(&mutex_);
        programs << program;
        return {};
    }
    bool isAvailable(const QString&) const override { return false; }
    QStringList programs;
    QMutex mutex_;
};

TEST(SystemProxyWithoutADesktopSetting, LaunchRunsNoToolSchedulesNoRetryAndOpensNoSheet) {
    auto runner = std::make_shared<CountingRunner>();
    setProcessRunner(runner);
    Platform::UserDefaults::standard().clearAll();
    const std::optional<QString> script = ProxyHelperScript::path();
    ASSERT_TRUE(script);
    QFile::remove(*script);
    HelperToolManager helper{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    ManualScheduler scheduler;
    scheduler.backgroundRunsAtOnce = true;
    SystemProxyManager manager(proxy, helper, std::make_shared<ManualProxyService>(), scheduler,
                               testSettings());
    EXPECT_FALSE(QFile::exists(*script)) << "the networksetup script belongs to the Mac";
    int sheets = 0;
    QObject::connect(&manager, &SystemProxyManager::firstPermissionSheetRequested, [&sheets] { ++sheets; });

    for (int launch = 0; launch < 2; ++launch) {
        bool done = false;
        manager.prepareSystemProxyAtLaunch([&done] { done = true; });
        ASSERT_TRUE(waitUntil([&] {
            scheduler.fireTimer();
            return done;
        }));
    }
    // Whatever the launches scheduled runs now, so a retry would show in the programs run.
    while (scheduler.pending() > 0) {
        scheduler.fireTimer();
    }
    waitForBackgroundWork();
    QCoreApplication::processEvents();

    std::optional<QString> message;
    bool answered = false;
    manager.enableProxy([&](bool success, std::optional<QString> text) {
        EXPECT_FALSE(success);
        message = text;
        answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    waitForBackgroundWork();
    EXPECT_EQ(sheets, 0);
    EXPECT_FALSE(Platform::UserDefaults::standard().boolValue(
        QLatin1String(SystemProxyManager::hasShownAutoConfigurePromptKey)));
    QMutexLocker lock(&runner->mutex_);
    EXPECT_TRUE(runner->programs.filter("networksetup").isEmpty()) << runner->programs.join(' ').toStdString();
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->contains("export http_proxy=http://127.0.0.1:9090 https_proxy=http://127.0.0.1:9090"));
    EXPECT_FALSE(message->contains("execvp"));

    setProcessRunner(nullptr);
}

// The same against the real kreadconfig5/kwriteconfig5 and a kioslaverc in a temporary config folder.
TEST(KdeProxyWithItsTools, TheUsersFileComesBackByteForByte) {
    const QString read = QStandardPaths::findExecutable("kreadconfig5");
    const QString write = QStandardPaths::findExecutable("kwriteconfig5");
    ASSERT_FALSE(read.isEmpty() || write.isEmpty()) << "run scripts/install-deps.sh (libkf5config-bin)";
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    setProcessRunner(nullptr);
    auto kwrite = [&write](const QString& key, const QString& value) {
        QProcess::execute(write, {"--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value});
    };
    QStringList hosts;
    for (int i = 0; i < 50; ++i) {
        hosts << QStringLiteral("host-%1.internal.example").arg(i);
    }
    kwrite("ProxyType", "2");
    kwrite("Proxy Config Script", "http://wpad.example/proxy.pac?a=1&b='2'");
    kwrite("socksProxy", "socks://socks.example 1080");
    kwrite("NoProxyFor", hosts.join(','));
    const QString path = config.filePath("kioslaverc");
    auto bytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray users = bytes();
    ASSERT_TRUE(users.contains("host-49.internal.example"));

    KdeProxyService service(std::make_shared<KioslavercFile>(path), QString(),
                            config.filePath("system_proxy_restore.json"));
    ASSERT_TRUE(service.enable("127.0.0.1", "9090", {}).success);
    EXPECT_TRUE(bytes().contains("httpsProxy=http://127.0.0.1 9090")) << bytes().constData();
    EXPECT_TRUE(bytes().contains("ProxyType=1"));
    EXPECT_TRUE(service.restore({}));
    EXPECT_EQ(bytes(), users);

    if (previous.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", previous);
    }
}

} // namespace

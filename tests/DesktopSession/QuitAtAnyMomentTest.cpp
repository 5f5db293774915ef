// A quit at any moment of a launch gives the user's proxy back: the launch's check, enable, verify and quiet
// retries are stepped through with the app's own scheduler against the desktop's real settings (GSettings
// with dconf, in process or through the gsettings tool; a kioslaverc written by kwriteconfig5), and the quit
// is asked for before each call into the desktop's settings and at each timer in turn.

#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Platform/ProcessRunner.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/GnomeProxyService.h"
#include "SystemProxy/GsettingsTool.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/KdeProxyService.h"
#include "SystemProxy/KioslavercFile.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyService.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The desktop's tools start a D-Bus service on first use and are slow on a loaded machine: the tool is waited
// for until it ends (a hung one is cut off only after minutes), never read while it still runs.
QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(120000);
    EXPECT_TRUE(ended) << program.toStdString() << " " << arguments.join(' ').toStdString() << " did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

// The calls into the desktop's settings, counted; the quit is asked for just before the n-th (from 1).
class Moments {
public:
    Moments(int quitBefore, std::function<void()> quit) : quitBefore_(quitBefore), quit_(std::move(quit)) {}
    void next() {
        bool quitNow = false;
        {
            QMutexLocker lock(&mutex_);
            quitNow = ++runs_ == quitBefore_;
        }
        if (quitNow) {
            quit_();
        }
    }
    int runs() {
        QMutexLocker lock(&mutex_);
        return runs_;
    }

private:
    int quitBefore_;
    std::function<void()> quit_;
    QMutex mutex_;
    int runs_ = 0;
};

// The real tools, each run of the desktop's own counted as a moment.
class QuitBeforeToolRun : public ProcessRunner {
public:
    QuitBeforeToolRun(QStringList tools, Moments& moments) : tools_(std::move(tools)), moments_(moments) {}

    ProcessResult run(const QString& path, const QStringList& arguments, int timeLimitMs) override {
        if (tools_.contains(QFileInfo(path).fileName())) {
            moments_.next();
        }
        return real_->run(path, arguments, timeLimitMs);
    }
    bool isAvailable(const QString& path) const override { return real_->isAvailable(path); }

private:
    std::shared_ptr<ProcessRunner> real_ = makeQProcessRunner();
    QStringList tools_;
    Moments& moments_;
};

// GSettings in process, each read and each batch written counted as a moment.
class QuitBeforeSettingsCall : public GnomeSettings {
public:
    QuitBeforeSettingsCall(std::shared_ptr<GnomeSettings> real, Moments& moments)
        : real_(std::move(real)), moments_(moments) {}
    std::optional<QString> get(const QString& schema, const QString& key) override {
        moments_.next();
        return real_->get(schema, key);
    }
    bool set(const QList<Value>& values, QString* error) override {
        moments_.next();
        return real_->set(values, error);
    }
    void putBack(const QList<Value>& values) override {
        moments_.next();
        real_->putBack(values);
    }

private:
    std::shared_ptr<GnomeSettings> real_;
    Moments& moments_;
};

// kioslaverc edited in process, each read and each write counted as a moment.
class QuitBeforeFileCall : public KioslavercFile {
public:
    QuitBeforeFileCall(QString path, Moments& moments) : KioslavercFile(std::move(path)), moments_(moments) {}
    Read value(const QString& group, const QString& key) override {
        moments_.next();
        return KioslavercFile::value(group, key);
    }
    std::optional<QString> write(const QString& group, const Changes& changes) override {
        moments_.next();
        return KioslavercFile::write(group, changes);
    }

private:
    Moments& moments_;
};

// The user's own proxy: manual, an HTTP proxy, and the HTTPS proxy never set (its keys at their defaults, or
// absent), so putting back must reset or delete those rather than write them.
struct Desktop {
    const char* name;
    QStringList tools; // the tool runs counted for the moments
    std::function<void()> setUsersValues;
    std::function<QByteArray()> saved; // what the desktop keeps, as its own tools show it
    std::function<std::shared_ptr<SystemProxyService>(const QString& restorePath, Moments& moments)> service;
};

// GSettings through GIO in process, as a GNOME desktop with the schema has it; the calls are the moments.
Desktop gnome();

// The gsettings tool, as where GIO does not see the schema; its runs are the moments.
Desktop gnomeThroughTool() {
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    Desktop desktop = gnome();
    desktop.name = "GNOMEThroughTool";
    desktop.tools = {"gsettings"};
    desktop.service = [gsettings](const QString& restorePath, Moments&) {
        return std::make_shared<GnomeProxyService>(std::make_shared<GsettingsTool>(gsettings), restorePath);
    };
    return desktop;
}

Desktop gnome() {
    const QString gsettings = QStandardPaths::findExecutable("gsettings");
    const QString dconf = QStandardPaths::findExecutable("dconf");
    return {"GNOME",
            {},
            [gsettings, dconf] {
                runTool(dconf, {"reset", "-f", "/system/proxy/"});
                for (const QStringList& setting :
                     {QStringList{"org.gnome.system.proxy.http", "host", "'corp.example'"},
                      QStringList{"org.gnome.system.proxy.http", "port", "3128"},
                      QStringList{"org.gnome.system.proxy", "mode", "'manual'"}}) {
                    runTool(gsettings, QStringList{"set"} + setting);
                }
            },
            [dconf] { return runTool(dconf, {"dump", "/system/proxy/"}); },
            [](const QString& restorePath, Moments& moments) {
                auto settings = makeGioGnomeSettings(QLatin1String(GnomeProxyService::proxySchema));
                EXPECT_TRUE(settings) << "GIO does not see the proxy schema";
                return std::make_shared<GnomeProxyService>(
                    std::make_shared<QuitBeforeSettingsCall>(std::move(settings), moments), restorePath);
            }};
}

Desktop kde() {
    const QString write = QStandardPaths::findExecutable("kwriteconfig5");
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kioslaverc";
    return {"KDE",
            {"kreadconfig5", "kwriteconfig5"},
            [write, file] {
                QFile::remove(file);
                for (const QStringList& setting : {QStringList{"ProxyType", "1"},
                                                   QStringList{"httpProxy", "http://corp.example 3128"},
                                                   QStringList{"NoProxyFor", "localhost,.internal.example"}}) {
                    runTool(write, QStringList{"--file", "kioslaverc", "--group", "Proxy Settings", "--key"} +
                                       setting);
                }
            },
            [file] { return readFile(file); },
            [file](const QString& restorePath, Moments& moments) {
                return std::make_shared<KdeProxyService>(std::make_shared<QuitBeforeFileCall>(file, moments),
                                                         QString(), restorePath);
            }};
}

// One step of the launch: the oldest waiting background work, else the next timer. False when neither waits.
bool step(ManualScheduler& scheduler) {
    if (!scheduler.jobs.empty()) {
        scheduler.runJob();
        return true;
    }
    if (scheduler.timers.empty()) {
        return false;
    }
    const auto next = std::min_element(scheduler.timers.begin(), scheduler.timers.end(),
                                       [](const auto& a, const auto& b) { return a.dueMs < b.dueMs; });
    scheduler.advance(std::max<qint64>(0, next->dueMs - scheduler.elapsedMs()));
    return true;
}

struct LaunchOutcome {
    int callsBeforeQuit = 0; // calls into the desktop's settings
    bool quitFinished = false;
    QByteArray saved;       // what the desktop keeps afterwards
    bool restoreFileLeft = false;
};

// A launch through its last quiet retry, with the quit asked for before tool run quitBefore (0: none) or
// once the clock reaches quitAtMs (negative: never); then the quit is driven to its end.
LaunchOutcome launchAndQuit(const Desktop& desktop, int quitBefore, qint64 quitAtMs) {
    QFile::remove(SystemProxyManager::restoreFilePath());
    Platform::UserDefaults::standard().setValue(SystemProxyManager::autoProxyEnabledKey, true);
    desktop.setUsersValues();
    HelperToolManager helper{testSettings()};
    ManualScheduler scheduler;
    LaunchOutcome result;
    bool quitAsked = false;
    {
        ProxyManager proxy{Platform::Scheduler::standard()};
        // The start is confirmed on the launch's clock, as the app's proxy is on the app's.
        proxy.initialise(scheduler);
        std::function<void()> quit;
        Moments moments(quitBefore, [&quit] { quit(); });
        SystemProxyManager manager(proxy, helper,
                                   desktop.service(SystemProxyManager::restoreFilePath(), moments), scheduler,
                                   testSettings());
        quit = [&] {
            if (!quitAsked) {
                quitAsked = true;
                result.callsBeforeQuit = moments.runs();
                manager.restoreSystemProxy([&result] { result.quitFinished = true; });
            }
        };
        setProcessRunner(std::make_shared<QuitBeforeToolRun>(desktop.tools, moments));
        manager.prepareSystemProxyAtLaunch();
        // Past the launch's last retry only the proxy's periodic check is left, and it runs as long as the proxy.
        constexpr qint64 launchSettledMs = 60000;
        for (int guard = 0; guard < 10000 && scheduler.elapsedMs() <= launchSettledMs; ++guard) {
            if (quitAtMs >= 0 && scheduler.elapsedMs() >= quitAtMs) {
                quit();
            }
            if (!step(scheduler)) {
                break;
            }
        }
        quit(); // a launch that ran to its end still quits
        for (int guard = 0; guard < 10000 && !result.quitFinished && step(scheduler); ++guard) {
        }
        proxy.stopProxy(); // as the app's quit does once the desktop is restored
        while (step(scheduler)) {
        }
        waitForBackgroundWork();
    }
    setProcessRunner(nullptr);
    result.saved = desktop.saved();
    result.restoreFileLeft = QFile::exists(SystemProxyManager::restoreFilePath());
    return result;
}

class QuitAtAnyMoment : public ::testing::TestWithParam<Desktop (*)()> {};

TEST_P(QuitAtAnyMoment, GivesTheUsersProxyBackAndWritesNothingElse) {
    const Desktop desktop = GetParam()();
    for (const QString& tool : desktop.tools) {
        ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << "run scripts/install-deps.sh";
    }
    desktop.setUsersValues();
    const QByteArray users = desktop.saved();
    ASSERT_TRUE(users.contains("corp.example")) << users.constData();

    // Undisturbed, the launch points the desktop here and its retries find it so; the quit after them.
    const LaunchOutcome whole = launchAndQuit(desktop, 0, -1);
    EXPECT_TRUE(whole.quitFinished);
    EXPECT_EQ(whole.saved, users);
    EXPECT_FALSE(whole.restoreFileLeft);
    ASSERT_GT(whole.callsBeforeQuit, 10);

    // Before each call into the desktop of the launch: its check, the keeping of the user's values, each write, the
    // verify, each retry's check.
    for (int n = 1; n <= whole.callsBeforeQuit; ++n) {
        SCOPED_TRACE(testing::Message() << desktop.name << ": quit before desktop call " << n);
        const LaunchOutcome run = launchAndQuit(desktop, n, -1);
        EXPECT_TRUE(run.quitFinished);
        EXPECT_EQ(run.saved, users);
        EXPECT_FALSE(run.restoreFileLeft);
    }
    // As each timer fires: before anything ran, the end of the launch's pause, each retry.
    for (const qint64 ms : {0, 1000, 3000, 8000, 20000}) {
        SCOPED_TRACE(testing::Message() << desktop.name << ": quit at +" << ms << " ms");
        const LaunchOutcome run = launchAndQuit(desktop, 0, ms);
        EXPECT_TRUE(run.quitFinished);
        EXPECT_EQ(run.saved, users);
        EXPECT_FALSE(run.restoreFileLeft);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, QuitAtAnyMoment, ::testing::Values(&gnome, &gnomeThroughTool, &kde),
                         [](const auto& info) { return std::string(info.param().name); });

} // namespace

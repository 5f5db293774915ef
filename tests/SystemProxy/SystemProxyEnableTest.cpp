#include "FakeNetwork.h"
#include "FakePlatform.h"
#include "Platform/Scheduler.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/MacSystemProxyService.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/SystemProxyManager.h"

#include "ManualScheduler.h"
#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

QMutex logMutex;
QStringList logLines;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&logMutex);
    logLines << message;
}

// A helper that, when it applies, runs the same plan against the model as the real one would.
class ApplyingHelper : public FakeHelper {
public:
    bool applies = false;
    QString executeEnableProxy(const QStringList& services, int attempts, int delayMs) override {
        if (applies) {
            ProxyCommands::run(ProxyCommandPlan::enable("127.0.0.1", "9090", services));
        }
        return FakeHelper::executeEnableProxy(services, attempts, delayMs);
    }
};

struct Outcome {
    bool success = false;
    std::optional<QString> message;
};

class SystemProxyEnable : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        setProcessRunner(network);
        service = std::make_shared<MacSystemProxyService>(helper.get());
        manager = std::make_unique<SystemProxyManager>(proxy, *helper, service, scheduled, testSettings());
        previousHandler = qInstallMessageHandler(captureLog);
    }
    // A user with their own proxy on Wi-Fi and none on Ethernet; no snapshot kept.
    void reset() {
        QFile::remove(SystemProxyManager::restoreFilePath());
        FakeNetwork::Service wifi{"Wi-Fi"};
        wifi.web = {"10.0.0.1", "3128", true};
        wifi.secure = {"10.0.0.1", "3128", true};
        wifi.autoProxy = true;
        network->change([&] {
            network->services = {wifi, {"Ethernet"}};
            network->failingVerbs.clear();
            network->toolPresent = true;
        });
        network->takeCalls();
        helper->requests.clear();
        QMutexLocker lock(&logMutex);
        logLines.clear();
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        // Background steps hold the helper; they end before it goes.
        waitForBackgroundWork();
        manager.reset();
        setProcessRunner(nullptr);
        QFile::remove(SystemProxyManager::restoreFilePath());
    }
    Outcome enable() {
        std::optional<Outcome> outcome;
        manager->enableProxy([&](bool success, std::optional<QString> message) {
            EXPECT_FALSE(outcome) << "completion called twice";
            outcome = Outcome{success, message};
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(Outcome{});
    }
    void restore() {
        bool done = false;
        manager->restoreSystemProxy([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    QStringList log() {
        QMutexLocker lock(&logMutex);
        return logLines;
    }
    bool ours(const FakeNetwork::Proxy& proxy) {
        return proxy.on && proxy.server == "127.0.0.1" && proxy.port == "9090";
    }

    // The launch pause and the desktop work run at once; later runs wait until the test fires them.
    class LaunchTimers : public ManualScheduler {
    public:
        LaunchTimers() { backgroundRunsAtOnce = true; }
        TaskRef after(int delayMs, const QObject* context, std::function<void()> fn) override {
            if (delayMs > 1000) {
                return ManualScheduler::after(delayMs, context, std::move(fn));
            }
            Platform::postMain(std::move(fn));
            return std::make_shared<Task>();
        }
    };

    LaunchTimers scheduled;
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    std::unique_ptr<ApplyingHelper> helper = std::make_unique<ApplyingHelper>();
    ProxyManager proxy{Platform::Scheduler::standard()};
    std::shared_ptr<SystemProxyService> service;
    std::unique_ptr<SystemProxyManager> manager;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_F(SystemProxyEnable, OutcomeFollowsVerificationAndTheHelpersReply) {
    const QString notInstalled =
        "XPC: Helper tool is not installed — enable Quenloft under System Settings → "
        "Login Items & Extensions.";
    struct Case {
        const char* name;
        bool installed, reachable, helperApplies;
        QString reply;
        QStringList failingVerbs;
        bool success;
        std::optional<QString> message;
        QString logLine;
        bool fallback;
    };
    const QList<Case> cases = {
        {"not installed",
         false,
         false,
         false,
         "",
         {},
         true,
         std::nullopt,
         "[SystemProxy] Helper XPC unavailable — " + notInstalled + "…",
         true},
        {"not reachable yet",
         true,
         false,
         false,
         "",
         {},
         true,
         std::nullopt,
         "[SystemProxy] Helper XPC unavailable — XPC: Helper not verified yet — use fallback…",
         true},
        {"helper times out",
         true,
         true,
         false,
         "  XPC: Connection error: timed out after 12s (helper did not reply)",
         {},
         true,
         std::nullopt,
         "[SystemProxy] ✅ Proxy enabled and verified (scutil / networksetup)",
         true},
        {"helper ok",
         true,
         true,
         true,
         "",
         {},
         true,
         std::nullopt,
         "[SystemProxy] ✅ Proxy enabled and verified (scutil / networksetup)",
         false},
        {"helper errors but active",
         true,
         true,
         true,
         "Error: UNABLE to write",
         {},
         true,
         std::nullopt,
         "[SystemProxy] ⚠️ Some networksetup steps reported errors, but proxy is active — Error: "
         "UNABLE "
         "to "
         "write",
         false},
        {"helper errors, not active",
         true,
         true,
         false,
         "Error: unable to write",
         {},
         false,
         QString("Error: unable to write"),
         "[SystemProxy] ❌ Failed to enable proxy: Error: unable to write",
         false},
        {"helper says ok, not active",
         true,
         true,
         false,
         "done",
         {},
         false,
         QString("networksetup exited OK but system proxy was not verified (output: done)"),
         "[SystemProxy] ❌ networksetup exited OK but system proxy was not verified (output: done)",
         false},
        {"fallback step fails",
         false,
         false,
         false,
         "",
         {"-setsecurewebproxy"},
         false,
         QString("** Error: -setsecurewebproxy failed\n** Error: -setsecurewebproxy failed\n"
                 "** Error: bash exited with status 1"),
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        helper->installed = c.installed;
        helper->reachable = c.reachable;
        helper->applies = c.helperApplies;
        helper->reply = c.reply;
        network->change([&] { network->failingVerbs = c.failingVerbs; });
        const Outcome outcome = enable();
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.message, c.message);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log().contains(c.logLine)) << log().join("\n").toStdString();
        }
        const bool ranFallback = log().contains(
            "[SystemProxy] Fallback: running /usr/sbin/networksetup as current user (no helper)");
        EXPECT_EQ(ranFallback, c.fallback);
        EXPECT_EQ(helper->requests.size(), c.installed && c.reachable ? 1 : 0);
        if (!helper->requests.isEmpty()) {
            EXPECT_EQ(helper->requests.first(), (QStringList{"Wi-Fi", "Ethernet"}));
        }
        if (c.success) {
            EXPECT_TRUE(
                Platform::UserDefaults::standard().boolValue(SystemProxyManager::autoProxyEnabledKey));
        }
    }
}

TEST_F(SystemProxyEnable, QuitPutsTheUsersOwnSettingsBack) {
    ASSERT_TRUE(enable().success);
    EXPECT_TRUE(ours(network->find("Wi-Fi")->web) && ours(network->find("Wi-Fi")->secure));
    EXPECT_TRUE(ours(network->find("Ethernet")->web) && ours(network->find("Ethernet")->secure));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(SystemProxyManager::restoreFilePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second enable in the same run keeps the user's settings, not ours.
    ASSERT_TRUE(enable().success);

    network->takeCalls();
    restore();
    const FakeNetwork::Service& wifi = *network->find("Wi-Fi");
    EXPECT_TRUE(wifi.web.on && wifi.web.server == "10.0.0.1" && wifi.web.port == "3128");
    EXPECT_TRUE(wifi.secure.on && wifi.secure.server == "10.0.0.1" && wifi.secure.port == "3128");
    EXPECT_TRUE(wifi.autoProxy) << "automatic configuration is the user's and is left alone";
    EXPECT_FALSE(network->find("Ethernet")->web.on);
    EXPECT_FALSE(network->find("Ethernet")->secure.on);
    for (const QStringList& change : network->takeChanges()) {
        EXPECT_NE(change.value(0), "-setautoproxystate");
        EXPECT_NE(change.value(0), "-setproxyautodiscovery");
    }
    EXPECT_FALSE(QFile::exists(SystemProxyManager::restoreFilePath()));
}

TEST_F(SystemProxyEnable, AFailedRestoreKeepsTheSnapshotForTheNextLaunch) {
    ASSERT_TRUE(enable().success);
    network->change([&] { network->failingVerbs = {"-setsecurewebproxystate"}; });
    restore();
    EXPECT_TRUE(QFile::exists(SystemProxyManager::restoreFilePath()));

    // The next launch (a manager of its own: the quit's one applies nothing more) puts it back before
    // anything else.
    network->change([&] { network->failingVerbs.clear(); });
    network->takeCalls();
    bool done = false;
    SystemProxyManager next(proxy, *helper, service, scheduled, testSettings());
    next.prepareSystemProxyAtLaunch([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const QList<QStringList> changes = network->takeChanges();
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.first(), (QStringList{"-setwebproxy", "Wi-Fi", "10.0.0.1", "3128"}));
    // Whatever the launch step did afterwards, the snapshot now holds the user's settings again.
    restore();
    EXPECT_EQ(network->find("Wi-Fi")->web.server, "10.0.0.1");
    EXPECT_TRUE(network->find("Wi-Fi")->web.on);
    EXPECT_FALSE(network->find("Ethernet")->web.on);
}

TEST_F(SystemProxyEnable, WithoutASnapshotOnlyOurProxiesAreTurnedOff) {
    network->change([&] { network->find("Wi-Fi")->web = {"127.0.0.1", "9090", true}; });
    network->change([&] { network->find("Ethernet")->secure = {"127.0.0.1", "90901", true}; });
    network->takeCalls();
    restore();
    EXPECT_EQ(network->takeChanges(), (QList<QStringList>{{"-setwebproxystate", "Wi-Fi", "off"}}));
    EXPECT_TRUE(network->find("Wi-Fi")->secure.on);
    EXPECT_TRUE(network->find("Ethernet")->secure.on);
}

TEST_F(SystemProxyEnable, NoSnapshotNoEnable) {
    ASSERT_TRUE(QDir().mkpath(SystemProxyManager::restoreFilePath())); // a folder where the file should go
    network->takeCalls();
    const Outcome outcome = enable();
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.message.value_or("").startsWith("Could not save the current proxy settings: "));
    EXPECT_TRUE(network->takeChanges().isEmpty());
    QDir(SystemProxyManager::restoreFilePath()).removeRecursively();
}

TEST_F(SystemProxyEnable, StatusCheckWantsBothProxiesOnTheLocalProxy) {
    struct Case {
        FakeNetwork::Proxy web, secure;
        bool toolPresent;
        bool active;
    };
    const QList<Case> cases = {
        {{"127.0.0.1", "9090", true}, {"127.0.0.1", "9090", true}, true, true},
        {{"127.0.0.1", "9090", true}, {"127.0.0.1", "9090", false}, true, false},
        {{"10.0.0.1", "3128", true}, {"10.0.0.1", "3128", true}, true, false},
        {{"127.0.0.10", "9090", true}, {"127.0.0.1", "9090", true}, true, false},
        {{"127.0.0.1", "9090", true}, {"127.0.0.1", "9090", true}, false, false},
    };
    for (const Case& c : cases) {
        network->change([&] {
            network->find("Wi-Fi")->web = c.web;
            network->find("Wi-Fi")->secure = c.secure;
            network->toolPresent = c.toolPresent;
        });
        int calls = 0;
        bool active = !c.active;
        manager->checkProxyStatus([&](bool result) {
            ++calls;
            active = result;
        });
        ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
        EXPECT_EQ(active, c.active) << c.web.server.toStdString() << " " << c.secure.on;
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(SystemProxyEnable, LaunchWithAutomaticConfigurationOffAsksOnce) {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    defaults.setValue(SystemProxyManager::autoProxyEnabledKey, false);
    defaults.remove(SystemProxyManager::hasShownProxyPermissionKey);
    int posted = 0;
    for (int launch = 0; launch < 2; ++launch) {
        reset(); // the user's own proxy again, so the launch finds ours not active
        SystemProxyManager launched(proxy, *helper, service, scheduled, testSettings());
        QObject::connect(&launched, &SystemProxyManager::firstPermissionSheetRequested, [&] { ++posted; });
        EXPECT_FALSE(launched.isAutoProxyEnabled());
        network->takeCalls();
        bool done = false;
        launched.prepareSystemProxyAtLaunch([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        waitUntil([&] { return posted > launch; }, 300);
        EXPECT_TRUE(network->takeChanges().isEmpty());
        // The launch's background steps use the fakes the next launch resets; they end before it goes.
        waitForBackgroundWork();
    }
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(scheduled.timers.empty()) << "no silent retries";
    defaults.setValue(SystemProxyManager::autoProxyEnabledKey, true);
    defaults.remove(SystemProxyManager::hasShownProxyPermissionKey);
}

TEST_F(SystemProxyEnable, LaunchWithAutomaticConfigurationOnEnablesThenRetriesQuietly) {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    defaults.setValue(SystemProxyManager::autoProxyEnabledKey, true);
    defaults.remove(SystemProxyManager::hasShownAutoConfigurePromptKey);
    network->change([&] { network->failingVerbs = {"-setsecurewebproxy"}; });

    SystemProxyManager launched(proxy, *helper, service, scheduled, testSettings());
    int prompts = 0;
    QObject::connect(&launched, &SystemProxyManager::autoConfigurePromptRequested, [&] { ++prompts; });
    bool done = false;
    launched.prepareSystemProxyAtLaunch([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(helper->installs, 1);
    EXPECT_TRUE(waitUntil([&] { return helper->waitSeconds == 45; }));
    const QStringList lines =
        log().filter("[Ostrevo][Launch] enableProxy failed: ** Error: -setsecurewebproxy failed");
    EXPECT_EQ(lines.size(), 1) << log().join("\n").toStdString();
    ASSERT_TRUE(waitUntil([&] { return prompts == 1; }));

    QList<int> delays;
    for (const ManualScheduler::Timer& timer : scheduled.timers) {
        delays << timer.delayMs;
    }
    EXPECT_EQ(delays, (QList<int>{3000, 8000, 20000}));
    // The first retry fails the same way and only says so; the second finds the network working.
    scheduled.fireTimer();
    ASSERT_TRUE(waitUntil(
        [&] { return !log().filter("[Ostrevo][Launch] Silent retry (+3.0s): ** Error").isEmpty(); }));
    network->change([&] { network->failingVerbs.clear(); });
    scheduled.fireTimer();
    ASSERT_TRUE(waitUntil([&] { return ours(network->find("Wi-Fi")->secure); }));
    EXPECT_TRUE(log().filter("Silent retry (+8.0s)").isEmpty());

    // A later launch with the same failure only logs.
    restore();
    network->change([&] { network->failingVerbs = {"-setsecurewebproxy"}; });
    SystemProxyManager again(proxy, *helper, service, scheduled, testSettings());
    int laterPrompts = 0;
    QObject::connect(&again, &SystemProxyManager::autoConfigurePromptRequested, [&] { ++laterPrompts; });
    done = false;
    again.prepareSystemProxyAtLaunch([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(log().filter("[Ostrevo][Launch] enableProxy failed: ").size(), 2);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(laterPrompts, 0);
    EXPECT_EQ(prompts, 1);
}

namespace {
// Registration awaiting the user's approval; records each opening of Login Items.
class AwaitingApproval : public HelperRegistrar {
public:
    std::atomic<int> opened{0};
    int status() override { return requiresApproval; }
    std::optional<Error> registerService() override { return std::nullopt; }
    void unregisterService(std::function<void(std::optional<QString>)> completion) override {
        completion(std::nullopt);
    }
    void openLoginItems() override { ++opened; }
    QString bundlePath() const override { return QDir::tempPath(); }
    std::optional<QString> bundleVersion() const override { return std::nullopt; }
    QString helperExecutablePath() const override { return {}; }
};
} // namespace

TEST_F(SystemProxyEnable, LaunchOpensLoginItemsOnceWhileTheHelperAwaitsApproval) {
    Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
    defaults.setValue(SystemProxyManager::autoProxyEnabledKey, true);
    defaults.setValue(SystemProxyManager::hasShownAutoConfigurePromptKey, true);
    defaults.remove(HelperToolManager::lastOpenedLoginItemsKey);
    auto registrar = std::make_shared<AwaitingApproval>();
    helper->setRegistrar(registrar);

    for (int launch = 0; launch < 2; ++launch) {
        reset(); // the user's own proxy again, so the launch finds ours not active
        SystemProxyManager launched(proxy, *helper, service, scheduled, testSettings());
        bool done = false;
        launched.prepareSystemProxyAtLaunch([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The helper wait goes on in the background after the launch step: let it end before the next
        // launch, so it never meets a manager or a registrar this test has already let go.
        waitForBackgroundWork();
        scheduled.timers.clear();
    }
    // The second launch falls within 45 s of the first opening.
    EXPECT_EQ(registrar->opened, 1);

    // Once the helper has answered, nothing is opened.
    defaults.remove(HelperToolManager::lastOpenedLoginItemsKey);
    helper->reachable = true;
    reset();
    SystemProxyManager launched(proxy, *helper, service, scheduled, testSettings());
    bool done = false;
    launched.prepareSystemProxyAtLaunch([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    waitForBackgroundWork();
    EXPECT_EQ(registrar->opened, 1);
    helper->setRegistrar(nullptr);
    defaults.remove(HelperToolManager::lastOpenedLoginItemsKey);
    defaults.remove(SystemProxyManager::hasShownAutoConfigurePromptKey);
}

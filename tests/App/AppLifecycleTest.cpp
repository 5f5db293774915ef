#include "FakeFileDialogs.h"
#include "FakePlatform.h"
#include "MainWindowTestSupport.h"
#include "RealChooserDriver.h"
#include "TrafficFixtures.h"

#include "App/AppDelegate.h"
#include "App/AppServices.h"
#include "App/FileOpenRouting.h"
#include "App/OstrevoApp.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Mapping/MapLocalManager.h"
#include "Mapping/MappingServices.h"
#include "Mapping/RequestMapping.h"
#include "Onboarding/OnboardingDiagnosisMetrics.h"
#include "Onboarding/OnboardingServices.h"
#include "Platform/BackgroundPool.h"
#include "Platform/FileDialogs.h"
#include "Platform/KeptUntilExit.h"
#include "Platform/ProcessRunner.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Scripts/ScriptRulesManager.h"
#include "Scripts/ScriptsServices.h"
#include "Session/ProxyManager.h"
#include "SystemProxy/HelperToolManager.h"
#include "SystemProxy/MacSystemProxyService.h"
#include "SystemProxy/NetworkServices.h"
#include "SystemProxy/ProxyCommandPlan.h"
#include "SystemProxy/ProxyToolOutput.h"
#include "SystemProxy/SystemProxyManager.h"
#include "SystemProxy/SystemProxyServices.h"
#include "SystemProxy/Views/ProxyPermissionView.h"
#include "Traffic/TrafficEntriesStore.h"
#include "TrafficFiles/RulePackDecoder.h"
#include "TrafficList/Model/TrafficListViewModel.h"

#include <QAction>
#include <QDir>
#include <QMutex>
#include <QThreadPool>

#include <future>
#include <memory>

namespace {

// Records every command line and answers from a script keyed by program and first argument.
class RecordingRunner : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments, int) override {
        QMutexLocker lock(&mutex);
        commands << (QStringList{program} + arguments).join(QLatin1Char(' '));
        const QString key = program + QLatin1Char(' ') + arguments.value(0);
        if (answers.contains(key)) {
            return answers.value(key);
        }
        return {}; // not launched, as on a machine without the tool
    }
    QStringList takeCommands() {
        QMutexLocker lock(&mutex);
        return std::exchange(commands, {});
    }
    QMutex mutex;
    QStringList commands;
    QHash<QString, ProcessResult> answers;
};

class SystemProxyTest : public ::testing::Test {
protected:
    void SetUp() override { setProcessRunner(runner); }
    void TearDown() override { setProcessRunner(nullptr); }
    void listServices(const QString& output) {
        runner->answers.insert("/usr/sbin/networksetup -listallnetworkservices", {0, output, {}, true});
    }
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
};

bool startFakeProxy(ProxyManager& proxy) {
    proxy.startProxy();
    return waitUntil([&] { return proxy.isRunning() && !proxy.isStarting(); });
}

} // namespace

TEST(FileOpenRouting, RoutesByExtensionInAnyCase) {
    const QList<QPair<QString, FileOpenRoute>> cases = {
        {"/tmp/rules.quenpack", FileOpenRoute::rulePack}, {"/tmp/RULES.QuenPack", FileOpenRoute::rulePack},
        {"/tmp/a.json", FileOpenRoute::rulePackOrHar},    {"/tmp/a.JSON", FileOpenRoute::rulePackOrHar},
        {"/tmp/session.har", FileOpenRoute::har},         {"/tmp/session.Har", FileOpenRoute::har},
        {"/tmp/notes.txt", FileOpenRoute::ignore},        {"/tmp/har", FileOpenRoute::ignore},
        {"/tmp/archive.har.gz", FileOpenRoute::ignore},
    };
    for (const auto& [path, route] : cases) {
        EXPECT_EQ(fileOpenRoute(path), route) << path.toStdString();
    }
}

TEST(FileOpenRouting, JsonGoesToExactlyOneImporter) {
    QStringList log;
    QHash<QString, QByteArray> files = {
        {"/f/pack.JSON", R"({"format":"quenloft_rule_pack","schema_version":1})"},
        {"/f/capture.json", R"({"log":{"version":"1.2","entries":[]}})"},
        {"/f/other-format.json", R"({"format":"something_else"})"},
        {"/f/pack.quenpack", "{}"},
    };
    FileOpenHandlers handlers;
    handlers.readFile = [&](const QString& path) -> std::optional<QByteArray> {
        if (!files.contains(path)) {
            return std::nullopt;
        }
        return files.value(path);
    };
    handlers.isRulePackData = isRulePackData;
    handlers.importRulePack = [&](const QByteArray& data) -> std::optional<QString> {
        log << "pack " + QString::fromUtf8(data).left(10);
        return std::nullopt;
    };
    handlers.importHarFile = [&](const QString& path) { log << "har " + path; };
    handlers.presentRulePackImportSuccess = [&] { log << "pack ok"; };
    handlers.presentRulePackImportError = [&](const QString& error) { log << "pack error: " + error; };

    openFile("/f/pack.JSON", handlers);
    EXPECT_EQ(log, (QStringList{R"(pack {"format":)", "pack ok"}));
    log.clear();
    openFile("/f/capture.json", handlers);
    openFile("/f/other-format.json", handlers);
    openFile("/f/missing.json", handlers);
    openFile("/f/session.HAR", handlers);
    EXPECT_EQ(log, (QStringList{"har /f/capture.json", "har /f/other-format.json", "har /f/missing.json",
                                "har /f/session.HAR"}));
    log.clear();
    openFile("/f/missing.quenpack", handlers);
    openFile("/f/notes.txt", handlers);
    EXPECT_EQ(log, QStringList{"pack error: Could not read the rule pack: Could not read file."});
    log.clear();
    handlers.importRulePack = [](const QByteArray&) -> std::optional<QString> {
        return QStringLiteral("bad schema");
    };
    openFile("/f/pack.quenpack", handlers);
    EXPECT_EQ(log, QStringList{"pack error: bad schema"});
    log.clear();
    // The user said no: no alert at all.
    handlers.importRulePack = [](const QByteArray&) { return RulePackImportOutcome::cancelledByUser(); };
    openFile("/f/pack.quenpack", handlers);
    openFile("/f/pack.JSON", handlers);
    EXPECT_TRUE(log.isEmpty()) << log.join(" | ").toStdString();
}

TEST(AppTermination, RestoresTheSystemProxyBeforeStoppingTheProxy) {
    AppServices app{fakePlatform()};
    ASSERT_TRUE(startFakeProxy(app.proxy()));
    AppDelegate delegate(app);
    std::function<void()> finishRestore;
    size_t stopsWhenRestoreStarted = 99;
    delegate.setDisableSystemProxy([&](const QString& primary, std::function<void()> done) {
        EXPECT_EQ(primary, app.systemProxy().manager().currentInterface());
        stopsWhenRestoreStarted = FakeCore::instance().callCount("ostrevo_stop");
        finishRestore = std::move(done);
    });
    int replies = 0;
    delegate.applicationShouldTerminate([&] { ++replies; });
    delegate.applicationShouldTerminate([&] { ++replies; }); // a second request while one runs is ignored
    ASSERT_TRUE(finishRestore);
    EXPECT_EQ(stopsWhenRestoreStarted, 0u);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), 0u)
        << "the proxy keeps serving during the restore";
    EXPECT_EQ(replies, 0);

    finishRestore();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), 1u);
    // The limit passing later changes nothing.
    EXPECT_FALSE(waitUntil([&] { return replies > 1; }, AppDelegate::terminationLimitMs + 500));
}

// A restore slower than the quit limit: the windows go at the limit, but the proxy serves and the process
// stays until the user's settings are back, or until the last limit when the restore never ends.
TEST(AppTermination, ASlowRestoreHidesTheWindowsAtTheLimitAndEndsWhenTheSettingsAreBack) {
    for (const bool restoreEnds : {true, false}) {
        SCOPED_TRACE(restoreEnds ? "the restore ends" : "the restore never ends");
        AppServices app{fakePlatform()};
        ASSERT_TRUE(startFakeProxy(app.proxy()));
        const size_t stopsBefore = FakeCore::instance().callCount("ostrevo_stop");
        AppDelegate delegate(app);
        delegate.setTerminationLimitMs(100);
        delegate.setRestoreLimitMs(restoreEnds ? 600000 : 400);
        std::function<void()> finishRestore;
        delegate.setDisableSystemProxy(
            [&](const QString&, std::function<void()> done) { finishRestore = done; });
        int limitsPassed = 0;
        QObject::connect(&delegate, &AppDelegate::terminationLimitPassed, [&] { ++limitsPassed; });
        int replies = 0;
        delegate.applicationShouldTerminate([&] { ++replies; });
        ASSERT_TRUE(waitUntil([&] { return limitsPassed == 1; }));
        EXPECT_EQ(replies, 0) << "the process waits for the restore";
        EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), stopsBefore) << "the proxy still serves";
        if (restoreEnds) {
            finishRestore();
            EXPECT_EQ(replies, 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
            finishRestore(); // ending after the last limit replies nothing more
            EXPECT_EQ(replies, 1);
        }
        EXPECT_EQ(FakeCore::instance().callCount("ostrevo_stop"), stopsBefore + 1);
        EXPECT_EQ(limitsPassed, 1);
    }
}

TEST(AppTermination, AScriptChangeMadeJustBeforeQuittingIsWritten) {
    AppServices app{fakePlatform()};
    ScriptRulesManager& scripts = app.scripts().rules();
    ScriptRule rule;
    rule.id = QStringLiteral("late");
    rule.name = QStringLiteral("Late edit");
    scripts.replaceAllRules({});
    scripts.appendRule(rule); // its save would come 300 ms later
    AppDelegate delegate(app);
    delegate.setDisableSystemProxy([](const QString&, std::function<void()> done) { done(); });
    delegate.applicationShouldTerminate([] {});
    const QByteArray saved = readFile(scripts.saveURL());
    EXPECT_TRUE(saved.contains("\"id\":\"late\"")) << saved.toStdString();
}

TEST(AppTermination, AGuideStartedJustBeforeQuittingHasItsStartWrittenOnceTheServicesEnd) {
    const QString key = QString::fromLatin1(OnboardingDiagnosisMetrics::storageKey);
    Platform::UserDefaults::standard().remove(key);
    std::promise<void> gate;
    {
        AppServices app{fakePlatform()};
        // The metrics queue is still busy with earlier work when the guide starts.
        app.onboardingMetrics().queue().async([opened = gate.get_future().share()] { opened.wait(); });
        app.onboarding().startFunnel();
        gate.set_value();
    }
    // The process may exit now; the stamp must already be in the settings file.
    const QByteArray settings =
        readFile(QDir(QString::fromLocal8Bit(qgetenv("OSTREVO_DATA_DIR"))).filePath("UserDefaults.ini"));
    EXPECT_TRUE(settings.contains("funnelStartedAtMs")) << settings.toStdString();
}

// Quitting with a long list and a search pass under way: the rule just added is written and every object
// goes, but the list's rows are left for the process's end to take back instead of being freed one by one on
// the main thread. An application torn down without quitting (every other test) frees them.
TEST(AppTermination, AQuitLeavesTheTrafficRowsToTheProcessEndOnceTheRulesAreWritten) {
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quit" : "torn down without quitting");
        auto* app = new OstrevoApp(std::make_unique<AppServices>(fakePlatform()));
        app->delegate().setDisableSystemProxy([](const QString&, std::function<void()> done) { done(); });
        QList<TrafficEntry> entries;
        for (int i = 0; i < 3000; ++i) {
            entries << makeEntry(QStringLiteral("e%1").arg(i), 1000 + quint64(i));
        }
        setStoreEntries(app->services().proxy(), entries);
        TrafficListViewModel& list = *app->window()->contentView()->trafficListViewModel();
        ASSERT_TRUE(waitUntil([&] { return list.filteredEntries().size() == entries.size(); }));
        const std::weak_ptr<TrafficRowChunk> rows =
            *app->services().proxy().trafficStore().entries().chunks().begin();

        RequestMapping rule;
        rule.id = QStringLiteral("AT-QUIT-%1").arg(quits);
        rule.name = QStringLiteral("Body rule");
        rule.url = QStringLiteral("http://example.test/*");
        rule.bodyPattern = QStringLiteral("*express*");
        app->services().mapping().mapLocal().addMapping(rule);
        list.setBackgroundPassRows(1);
        list.setSearchText(QStringLiteral("zq"));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(list.passInFlight());

        QPointer<TrafficListViewModel> listGone(&list);
        if (quits) {
            app->quit();
        }
        delete app;
        EXPECT_TRUE(listGone.isNull());
        const QByteArray settings =
            readFile(QDir(QString::fromLocal8Bit(qgetenv("OSTREVO_DATA_DIR"))).filePath("UserDefaults.ini"));
        EXPECT_TRUE(settings.contains(rule.id.toUtf8())) << settings.toStdString();
        // What still held a copy of the list meanwhile (the pass, its result on its way) lets it go.
        Platform::slicePool().waitForDone();
        Platform::backgroundPool().waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (quits) {
            EXPECT_FALSE(rows.expired()) << "the rows are the process's end's to take back";
            Platform::KeptUntilExit::releaseAll();
        }
        EXPECT_TRUE(rows.expired());
    }
}

TEST(OstrevoAppShell, OnboardingOpensUntilDismissedOnce) {
    Platform::UserDefaults::standard().remove(OstrevoApp::firstRunOnboardingDismissedKey);
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    app.rootViewAppeared();
    EXPECT_TRUE(app.services().navigation().isOnboardingPresented());
    app.services().navigation().setOnboardingPresented(false);
    EXPECT_TRUE(Platform::UserDefaults::standard().boolValue(OstrevoApp::firstRunOnboardingDismissedKey));
    app.rootViewAppeared();
    EXPECT_FALSE(app.services().navigation().isOnboardingPresented());
}

TEST(OstrevoAppShell, MenusDriveNavigation) {
    FakeFileDialogs dialogs;
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform(), dialogs));
    NavigationManager& navigation = app.services().navigation();
    QAction* find = app.menuAction("Edit", "Find in Traffic");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    find->trigger();
    EXPECT_TRUE(navigation.isTrafficSearchVisible());
    find->trigger();
    EXPECT_FALSE(navigation.isTrafficSearchVisible());
    find->trigger();
    app.menuAction("Edit", "Hide Traffic Search")->trigger();
    EXPECT_FALSE(navigation.isTrafficSearchVisible());

    app.menuAction("Tools", QStringLiteral("Map Remote\u2026"))->trigger();
    EXPECT_TRUE(navigation.isMapRemotePresented());

    QAction* settings = app.menuAction("Quenloft", QStringLiteral("Settings\u2026"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->trigger();
    EXPECT_EQ(navigation.selectedTab(), 1);
    navigation.setSelectedTab(0);

    QAction* about = app.menuAction("Quenloft", "About Quenloft");
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    // Rule packs cannot be imported yet: opening one says so instead of reporting success.
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.filePath("rules.quenpack"), "{}"));
    app.openFiles({folder.filePath("rules.quenpack")});
    EXPECT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alertTexts(": ").value(0).startsWith("Could not import rule pack: "));
}

// With no sheet or other window active, the app's panels and alerts belong to its main window: they stay
// over it and go with it.
TEST(OstrevoAppShell, PanelsAndAlertsBelongToTheMainWindowWhenNothingElseIsActive) {
    OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    Platform::FileDialogs& dialogs = app.services().fileDialogs();
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"open panel", [&] { dialogs.runOpenPanel({}, [](const QStringList&) {}); }},
        {"save panel", [&] { dialogs.runSavePanel({}, [](const std::optional<QString>&) {}); }},
        {"alert",
         [&] {
             dialogs.runAlert({QStringLiteral("Saved"), {}, {QStringLiteral("OK")}}, [](int) {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        QDialog* shown = RealChooser::shown<QFileDialog>();
        if (!shown) {
            shown = RealChooser::shown<QMessageBox>();
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->parentWidget(), static_cast<QWidget*>(app.window()));
        EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
        shown->reject();
    }
}

TEST(OstrevoAppShell, EachAskForThePermissionSheetShowsIt) {
    struct Case {
        const char* who;
        std::function<void(AppServices&)> ask;
    };
    const Case cases[] = {
        {"the launch, first time",
         [](AppServices& services) {
             emit services.systemProxy().manager().firstPermissionSheetRequested();
         }},
        {"the settings' button",
         [](AppServices& services) { services.certificates().setupMenu().requestSystemProxySheet(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        OstrevoApp app(std::make_unique<AppServices>(fakePlatform()));
        EXPECT_EQ(app.proxyPermissionSheet(), nullptr);
        c.ask(app.services());
        ASSERT_NE(app.proxyPermissionSheet(), nullptr);
        EXPECT_EQ(app.proxyPermissionSheet()->windowTitle(), "Enable System Proxy");
    }
}

TEST_F(SystemProxyTest, DisableCommandCoversEveryServiceWifiFirst) {
    listServices(
        "An asterisk (*) denotes that a network service is disabled.\nEthernet\n*Bluetooth PAN\nWi-Fi\n");
    EXPECT_EQ(
        NetworkServices::disableScript("Wi-Fi"),
        "( /usr/sbin/networksetup -setwebproxystate 'Wi-Fi' off && /usr/sbin/networksetup "
        "-setsecurewebproxystate 'Wi-Fi' off && /usr/sbin/networksetup -setautoproxystate 'Wi-Fi' off && "
        "/usr/sbin/networksetup -setproxyautodiscovery 'Wi-Fi' off ); "
        "( /usr/sbin/networksetup -setwebproxystate 'Ethernet' off && /usr/sbin/networksetup "
        "-setsecurewebproxystate 'Ethernet' off && /usr/sbin/networksetup -setautoproxystate 'Ethernet' off "
        "&& /usr/sbin/networksetup -setproxyautodiscovery 'Ethernet' off )");
}

TEST_F(SystemProxyTest, WithoutTheToolOnlyThePrimaryServiceIsTargeted) {
    EXPECT_EQ(NetworkServices::targetServices("  *Bob's Wi-Fi \t"), QStringList{"Bob's Wi-Fi"});
    EXPECT_EQ(ProxyCommands::quotedServiceName("Bob's Wi-Fi"), R"('Bob'\''s Wi-Fi')");

    // Without a snapshot the quit only reads the primary service's proxies; unreadable, nothing is changed.
    runner->takeCommands();
    bool done = false;
    HelperToolManager helper{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    SystemProxyManager manager(proxy, helper, std::make_shared<MacSystemProxyService>(),
                               Platform::Scheduler::standard(), testSettings());
    manager.restoreSystemProxy([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    const QStringList expected = {"/usr/sbin/networksetup -getwebproxy Wi-Fi",
                                  "/usr/sbin/networksetup -getsecurewebproxy Wi-Fi"};
    const QStringList commands = runner->takeCommands();
    EXPECT_EQ(commands.filter(" -get"), expected);
    EXPECT_TRUE(commands.filter(" -set").isEmpty());
}

TEST_F(SystemProxyTest, ServiceRanksOrderTheTargets) {
    listServices(
        "Thunderbolt Bridge\nUSB 10/100/1000 LAN\nWi-Fi\nThunderbolt Ethernet Slot 1\nVPN A\nVPN B\n");
    EXPECT_EQ(NetworkServices::targetServices("Wi-Fi"),
              (QStringList{"Wi-Fi", "Thunderbolt Ethernet Slot 1", "USB 10/100/1000 LAN", "VPN A", "VPN B",
                           "Thunderbolt Bridge"}));
}

TEST_F(SystemProxyTest, ScutilOutputDecidesWhetherTheProxyIsOn) {
    const QString on = "<dictionary> {\n  HTTPEnable : 1\n  HTTPPort : 9090\n  HTTPProxy : 127.0.0.1\n"
                       "  HTTPSEnable : 1\n  HTTPSPort : 9090\n  HTTPSProxy : 127.0.0.1\n}\n";
    EXPECT_TRUE(ProxyToolOutput::scutilProxyMatches(on, "127.0.0.1", "9090"));
    QString offPort = on;
    offPort.replace("HTTPSPort : 9090", "HTTPSPort : 8888");
    EXPECT_FALSE(ProxyToolOutput::scutilProxyMatches(offPort, "127.0.0.1", "9090"));
    QString disabled = on;
    disabled.replace("HTTPEnable : 1", "HTTPEnable : 0");
    EXPECT_FALSE(ProxyToolOutput::scutilProxyMatches(disabled, "127.0.0.1", "9090"));
}

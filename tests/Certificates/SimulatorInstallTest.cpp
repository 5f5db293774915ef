#include "Certificates/CaTrustProbes.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Certificates/SimulatorCAInstaller.h"
#include "FakePlatform.h"
#include "Navigation/NavigationManager.h"

#include "FakeFileDialogs.h"
#include "FakeCore.h"
#include "FakeProcessRunner.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include "Platform/FileDialogs.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Session/ProxyManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

const QString kUdid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const QString kOther = "11111111-2222-3333-4444-555555555555";

QString listing(const QString& runtime, const QString& devicesJson) {
    return "{\"devices\":{\"" + runtime + "\":[" + devicesJson + "]}}";
}
QString device(const QString& udid, const QString& name, const QString& state = "Booted") {
    return "{\"udid\":\"" + udid + "\",\"name\":\"" + name + "\",\"state\":\"" + state + "\"}";
}
const QString kIOS = "com.apple.CoreSimulator.SimRuntime.iOS-17-0";

class SimulatorInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::UserDefaults::standard().clearAll();
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        caPem = makeTestCaPem("Quenloft CA");
        caDer = derOfPem(caPem);
    }
    void TearDown() override {
        waitForBackgroundWork();
        QCoreApplication::sendPostedEvents();
        setProcessRunner(nullptr);
    }

    // Scripted simulator tools: what is booted (before and after a boot), the defaults value, what the
    // available listing holds, whether the CA is already inside, and how add-root-cert ends.
    struct Script {
        QString bootedBefore = "{\"devices\":{}}";
        QString bootedAfter = "{\"devices\":{}}";
        ProcessResult defaults = FakeProcessRunner::failed(1);
        QString available = "{\"devices\":{}}";
        QString all = "{\"devices\":{}}";
        bool hasCA = false;
        ProcessResult addRootCert = FakeProcessRunner::ok();
    };
    void play(Script script) {
        auto booted = std::make_shared<bool>(false);
        runner->setAnswer([this, script, booted](const QStringList& argv) -> ProcessResult {
            // Only the arguments after "simctl" decide.
            const QStringList a = argv.value(0) == "simctl" ? argv.mid(1) : argv;
            const QString line = a.join(' ');
            if (line == "list devices booted -j") {
                return FakeProcessRunner::ok(*booted ? script.bootedAfter : script.bootedBefore);
            }
            if (a.value(0) == "read") {
                return script.defaults;
            }
            if (line == "list devices available -j") {
                return FakeProcessRunner::ok(script.available);
            }
            if (line == "list devices -j") {
                return FakeProcessRunner::ok(script.all);
            }
            if (a.value(0) == "bootstatus") {
                *booted = true;
                return FakeProcessRunner::ok();
            }
            if (a.value(0) == "spawn") {
                return script.hasCA ? FakeProcessRunner::ok(caPem) : FakeProcessRunner::failed(44);
            }
            if (a.value(0) == "keychain") {
                QMutexLocker lock(&seenMutex);
                seenFile = a.value(3);
                seenBytes = readFile(seenFile);
                seenPermissions = QFileInfo(QFileInfo(seenFile).path()).permissions();
                return script.addRootCert;
            }
            return FakeProcessRunner::ok();
        });
    }
    static QStringList argvs(const std::vector<FakeProcessRunner::Run>& runs) {
        QStringList out;
        for (const auto& run : runs) {
            out.append(run.path + " " + run.arguments.join(' '));
        }
        return out;
    }
    void installAndWait() {
        const auto count = dialogs.alerts.size();
        FakeCore::instance().setReply("ostrevo_get_ca_cert", caPem.toStdString());
        proxy.loadCACertificate();
        ASSERT_TRUE(waitUntil([&] { return proxy.caCertificate().has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return proxy.caCertificate() == caPem; }));
        coordinator.installCAOnSimulatorWithAlerts();
        ASSERT_TRUE(waitUntil([&] { return dialogs.alerts.size() > count; }));
    }
    // Each alert shown, "message | informative text".
    QStringList alerts() const { return dialogs.alertTexts(" | "); }
    static QStringList trusted() {
        return Platform::UserDefaults::standard().value(CaTrust::trustedSimulatorsKey).toStringList();
    }

    std::shared_ptr<FakeProcessRunner> runner;
    FakeFileDialogs dialogs;
    NavigationManager navigation{testSettings()};
    ProxyManager proxy{Platform::Scheduler::standard()};
    SetupMenuCoordinator coordinator{navigation, proxy, Platform::Scheduler::standard(), dialogs,
                                     testSettings()};
    QString caPem;
    QByteArray caDer;
    QMutex seenMutex;
    QString seenFile;
    QByteArray seenBytes;
    QFileDevice::Permissions seenPermissions;
};

} // namespace

TEST_F(SimulatorInstallTest, BootedSimulatorThatAlreadyTrustsTheCaIsOnlyRecorded) {
    Script script;
    script.bootedBefore = listing(kIOS, device(kUdid, "iPhone 15"));
    script.hasCA = true;
    play(script);
    installAndWait();
    EXPECT_EQ(alerts().last(), "Certificate Already Trusted | Quenloft CA is already installed in iPhone 15. "
                                     "No changes were made.");
    EXPECT_EQ(trusted(), QStringList{kUdid});
    for (const QString& argv : argvs(runner->runs())) {
        EXPECT_FALSE(argv.contains("add-root-cert")) << argv.toStdString();
    }
    EXPECT_TRUE(seenFile.isEmpty());
}

TEST_F(SimulatorInstallTest, BootedSimulatorWithoutTheCaGetsItFromAPrivateFileThatIsGoneAfterwards) {
    Script script;
    // A booted watch is never chosen; the iOS runtime's device is.
    script.bootedBefore = "{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.watchOS-10-0\":[" +
                          device(kOther, "Watch") + "],\"" + kIOS + "\":[" + device(kUdid, "iPhone 15") + "]}}";
    play(script);
    installAndWait();
    EXPECT_EQ(alerts().last(), "Certificate Installed | You are all set to go. Installed successfully in iPhone 15.");
    const QStringList runs = argvs(runner->runs());
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0], "/usr/bin/xcrun simctl list devices booted -j");
    EXPECT_TRUE(runs[1].startsWith("/usr/bin/xcrun simctl spawn " + kUdid + " security find-certificate"));
    EXPECT_EQ(runs[2], "/usr/bin/xcrun simctl keychain " + kUdid + " add-root-cert " + seenFile);
    EXPECT_EQ(QFileInfo(seenFile).fileName(), "quenloft-ca-" + kUdid + ".der");
    EXPECT_EQ(seenBytes, caDer);
    EXPECT_EQ(seenPermissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
                                 QFileDevice::ExeOther),
              QFileDevice::Permissions{});
    EXPECT_FALSE(QFile::exists(seenFile));
    EXPECT_EQ(trusted(), QStringList{kUdid});
    EXPECT_EQ(runner->runs()[2].timeLimitMs, SimulatorTools::toolTimeLimitMs);
}

TEST_F(SimulatorInstallTest, WithNothingBootedTheDefaultsOrTheFirstAvailableDeviceIsOpenedAndBooted) {
    struct Case {
        const char* name;
        ProcessResult defaults;
        QString expected;
    };
    const QString available = listing(kIOS, "{\"udid\":\"" + kOther + "\",\"isAvailable\":false,\"name\":\"Old\"}," +
                                                "{\"udid\":\"" + kUdid + "\",\"name\":\"iPhone SE\"}");
    const std::vector<Case> cases = {
        {"36 characters from the preferences", FakeProcessRunner::ok("  " + kOther + "\n"), kOther},
        {"35 characters", FakeProcessRunner::ok(kOther.left(35)), kUdid},
        {"37 characters", FakeProcessRunner::ok(kOther + "0"), kUdid},
        {"a path of 36 characters", FakeProcessRunner::ok("../../../../../../../../../../../../"), kUdid},
        {"defaults fails", FakeProcessRunner::failed(1), kUdid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        Script script;
        script.defaults = c.defaults;
        script.available = available;
        // After booting, the listing names the device under another runtime; the by-UDID lookup sees all.
        script.bootedAfter = listing(kIOS, device(kUdid == c.expected ? kOther : kUdid, "Someone else"));
        script.all = listing("com.apple.CoreSimulator.SimRuntime.xrOS-1-0", device(c.expected, "Chosen One", "Booted"));
        play(script);
        const std::optional<ChosenSimulator> chosen = chooseSimulatorForInstall();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->udid, c.expected);
        EXPECT_EQ(chosen->name, "Chosen One");
        const QStringList runs = argvs(runner->runs());
        const QStringList expectedOpen = {
            "/usr/bin/open -a Simulator --args -CurrentDeviceUDID " + c.expected,
            "/usr/bin/xcrun simctl boot " + c.expected,
            "/usr/bin/xcrun simctl bootstatus " + c.expected + " -b",
            "/usr/bin/xcrun simctl list devices booted -j",
            "/usr/bin/xcrun simctl list devices -j",
        };
        ASSERT_GE(runs.size(), expectedOpen.size());
        EXPECT_EQ(runs.mid(runs.size() - expectedOpen.size()), expectedOpen);
        EXPECT_EQ(runs[1], "/usr/bin/defaults read com.apple.iphonesimulator CurrentDeviceUDID");
        EXPECT_EQ(runs.contains("/usr/bin/xcrun simctl list devices available -j"), c.expected == kUdid);
        for (const auto& run : runner->runs()) {
            EXPECT_EQ(run.timeLimitMs, run.arguments.contains("bootstatus") ? SimulatorTools::bootStatusTimeLimitMs
                                                                            : SimulatorTools::toolTimeLimitMs);
        }
    }
}

TEST_F(SimulatorInstallTest, FailuresReadAsTheUserSeesThem) {
    struct Case {
        const char* name;
        QString booted;
        ProcessResult addRootCert;
        QString alert;
    };
    ProcessResult withText = FakeProcessRunner::failed(3);
    withText.standardError = "  \nUnable to add root certificate\n";
    const QString booted = listing(kIOS, device(kUdid, "iPhone 15"));
    const std::vector<Case> cases = {
        {"silent failure", booted, FakeProcessRunner::failed(2),
         "Simulator Install Failed | xcrun simctl returned exit code 2."},
        {"error text", booted, withText, "Simulator Install Failed | Unable to add root certificate"},
        {"nothing to boot", "{\"devices\":{}}", FakeProcessRunner::ok(),
         "Simulator Install Failed | Could not start an iOS simulator automatically."},
        {"a UDID that is a path", listing(kIOS, device("../../x", "Evil")), FakeProcessRunner::ok(),
         "Simulator Install Failed | Could not start an iOS simulator automatically."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        seenFile.clear();
        Script script;
        script.bootedBefore = c.booted;
        script.bootedAfter = c.booted;
        script.addRootCert = c.addRootCert;
        play(script);
        installAndWait();
        EXPECT_EQ(alerts().last(), c.alert);
        for (const auto& run : runner->runs()) {
            for (const QString& argument : run.arguments) {
                EXPECT_FALSE(argument.contains("../")) << argument.toStdString();
            }
        }
        if (!seenFile.isEmpty()) {
            EXPECT_FALSE(QFile::exists(seenFile));
        }
        EXPECT_TRUE(trusted().isEmpty());
    }
}

TEST_F(SimulatorInstallTest, CaProblemsAreReportedAtOnceWithoutAnyTool) {
    if (!proxy.caCertificate()) {
        coordinator.installCAOnSimulatorWithAlerts();
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_EQ(alerts()[0], "Certificate Not Available | Start Quenloft first so the CA certificate is "
                                     "generated, then retry Setup \u2192 Install Certificate on iOS \u2192 "
                                     "Simulators\u2026");
        int completions = 0;
        coordinator.installCAOnSimulator([&] { ++completions; });
        EXPECT_EQ(completions, 1) << "before returning";
    }
    FakeCore::instance().setReply("ostrevo_get_ca_cert", "no certificate here");
    proxy.loadCACertificate();
    ASSERT_TRUE(waitUntil([&] { return proxy.caCertificate() == QString("no certificate here"); }));
    coordinator.installCAOnSimulatorWithAlerts();
    EXPECT_EQ(alerts().last(),
              "Certificate Parse Failed | Quenloft CA is not in a valid PEM format. Restart proxy and try again.");
    EXPECT_TRUE(runner->runs().empty());
}

TEST_F(SimulatorInstallTest, OnboardingEntryCompletesOnceOnTheMainThreadWithoutAlerts) {
    Script script;
    script.bootedBefore = listing(kIOS, device(kUdid, "iPhone 15"));
    play(script);
    FakeCore::instance().setReply("ostrevo_get_ca_cert", caPem.toStdString());
    proxy.loadCACertificate();
    ASSERT_TRUE(waitUntil([&] { return proxy.caCertificate() == caPem; }));
    int completions = 0;
    QThread* thread = nullptr;
    coordinator.installCAOnSimulator([&] {
        ++completions;
        thread = QThread::currentThread();
    });
    EXPECT_EQ(completions, 0) << "the work runs in the background";
    ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
    waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_EQ(trusted(), QStringList{kUdid});
}

TEST_F(SimulatorInstallTest, AFailedBootWaitIsRetriedOnceAndTheAttemptGoesOn) {
    auto bootStatusRuns = std::make_shared<int>(0);
    runner->setAnswer([bootStatusRuns](const QStringList& a) {
        const QString line = a.join(' ');
        if (line == "read com.apple.iphonesimulator CurrentDeviceUDID") {
            return FakeProcessRunner::ok(kUdid);
        }
        if (a.value(1) == "bootstatus") {
            return FakeProcessRunner::failed(++*bootStatusRuns == 1 ? 149 : 150);
        }
        if (line == "simctl list devices -j") {
            return FakeProcessRunner::ok(listing(kIOS, device(kUdid, "iPhone 15", "Shutdown")));
        }
        return FakeProcessRunner::ok("{\"devices\":{}}");
    });
    const auto chosen = chooseSimulatorForInstall();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "iPhone 15");
    QStringList runs = argvs(runner->runs());
    runs = runs.filter("simctl b");
    EXPECT_EQ(runs, (QStringList{"/usr/bin/xcrun simctl boot " + kUdid, "/usr/bin/xcrun simctl bootstatus " + kUdid + " -b",
                                 "/usr/bin/xcrun simctl boot " + kUdid,
                                 "/usr/bin/xcrun simctl bootstatus " + kUdid + " -b"}));
}

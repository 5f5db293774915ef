#include "OnboardingTestSupport.h"

#include "Certificates/CaTrustProbes.h"
#include "Certificates/CaTrustStore.h"
#include "Certificates/DesktopCertificateGuideModel.h"
#include "Onboarding/OnboardingProbes.h"

#include <QMutex>

namespace {

using namespace OnboardingProbes;

const QString kCurrentCa = "-----BEGIN CERTIFICATE-----\nQ1VSUkVOVA==\n-----END CERTIFICATE-----\n";
const QString kOlderCa = "-----BEGIN CERTIFICATE-----\nT0xERVI=\n-----END CERTIFICATE-----\n";
const QString kIOS = "com.apple.CoreSimulator.SimRuntime.iOS-17-0";
const QString kBooted = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
const QString kOther = "11111111-2222-3333-4444-555555555555";

QString listing(const QString& devices) {
    return "{\"devices\":{\"" + kIOS + "\":[" + devices + "]}}";
}
QString device(const QString& udid, const QString& state = "Booted") {
    return "{\"udid\":\"" + udid + "\",\"name\":\"iPhone 15\",\"state\":\"" + state + "\"}";
}

class OnboardingProbesTest : public OnboardingFixture {};

// A computer whose user store takes the CA while the system store refuses (no password given).
class UserStoreOnly : public CaTrustStore {
public:
    CaTrustResult install(const QString&, const QString&) override {
        QMutexLocker lock(&mutex_);
        holds_ = true;
        return {CaTrustResult::Status::installed, QStringLiteral("The system store was not changed.")};
    }
    bool contains(const QString&) override {
        QMutexLocker lock(&mutex_);
        return holds_;
    }
    CaTrustResult remove(const QString&) override { return {}; }
    bool trustCertificateFile(const QString&) override { return false; }
    bool untrustCertificateFile(const QString&) override { return false; }
    void openManualInstall(const QString&) override {}
    // The user trusted it by other means.
    void trustByHand() {
        QMutexLocker lock(&mutex_);
        holds_ = true;
    }

private:
    QMutex mutex_;
    bool holds_ = false;
};

TEST_F(OnboardingProbesTest, FreshEntriesAreTheNewerOnesAmongTheLast120) {
    QList<TrafficEntry> entries;
    for (int i = 1; i <= 130; ++i) {
        entries << makeEntry(QString::number(i), quint64(i) * 10);
    }
    struct Case {
        quint64 baseline;
        QString first;
        qsizetype count;
    };
    // The window starts at entry 11 whatever the baseline; the baseline itself is not fresh.
    const Case cases[] = {{0, "11", 120}, {500, "51", 80}, {1'290, "130", 1}, {1'300, "", 0}};
    for (const Case& c : cases) {
        const QList<TrafficRow> fresh = freshEntries(entries, c.baseline);
        EXPECT_EQ(fresh.size(), c.count) << c.baseline;
        EXPECT_EQ(fresh.isEmpty() ? QString() : fresh.first().id.text(), c.first) << c.baseline;
    }
}

TEST_F(OnboardingProbesTest, IPhoneTraffic) {
    struct Case {
        const char* name;
        QString userAgent; // null: no header
        bool certDone;
        bool running;
        bool seen;
    };
    const QString desktop = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Version/17.0";
    const Case cases[] = {
        {"CFNetwork app at once", "MyApp/2 CFNetwork/1410.0.3 Darwin/22.6.0", false, true, true},
        {"CFNetwork in capitals", "MYAPP/2 CFNETWORK/1410", false, true, true},
        {"mobile Safari", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) Mobile/15E148 Safari/604.1", false, true,
         true},
        {"desktop agent before the certificate", desktop, false, true, false},
        {"desktop agent after the certificate", desktop, true, true, true},
        {"no user agent after the certificate", QString(), true, true, false},
        {"blank user agent after the certificate", "  ", true, true, false},
        {"proxy stopped", "MyApp/2 CFNetwork/1410", true, false, false},
    };
    for (const Case& c : cases) {
        const QList<TrafficEntry> entries = {makeEntry("old", 50), entryWithAgent("new", 200, c.userAgent)};
        EXPECT_EQ(iosTrafficSeen(c.running, entries, 100, c.certDone), c.seen) << c.name;
    }
    // Only traffic after the baseline counts, however much older traffic there is.
    const QList<TrafficEntry> older = {entryWithAgent("a", 90, "MyApp CFNetwork/1"),
                                       entryWithAgent("b", 100, "MyApp CFNetwork/1")};
    EXPECT_FALSE(iosTrafficSeen(true, older, 100, true));
}

TEST_F(OnboardingProbesTest, AndroidTraffic) {
    struct Case {
        const char* name;
        TrafficEntry entry;
        bool seen;
    };
    const Case cases[] = {
        {"Dalvik", entryWithAgent("1", 200, "Dalvik/2.1.0 (Linux; U; Android 13; Pixel 7)"), true},
        {"okhttp after a blank", entryWithAgent("1", 200, "MyApp/1.0 okhttp/4.12.0"), true},
        {"CONNECT only", entryWithAgent("1", 200, QString(), "connect"), true},
        {"plain http only", entryWithAgent("1", 200, QString(), "GET", "HTTP"), true},
        {"any agent", entryWithAgent("1", 200, "curl/8.4"), true},
        {"https without an agent", entryWithAgent("1", 200, QString()), false},
        {"not newer than the baseline", entryWithAgent("1", 100, "Dalvik/2.1.0"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(androidTrafficSeen(true, {makeEntry("old", 10), c.entry}, 100), c.seen) << c.name;
    }
    EXPECT_FALSE(androidTrafficSeen(false, {entryWithAgent("1", 200, "Dalvik/2.1.0")}, 100));

    // An Android request 121st from the end is out of the window.
    QList<TrafficEntry> entries = {entryWithAgent("droid", 200, "Dalvik/2.1.0")};
    for (int i = 0; i < 120; ++i) {
        entries << entryWithAgent(QString::number(i), 300 + i, QString());
    }
    EXPECT_FALSE(androidTrafficSeen(true, entries, 100));
    entries.removeLast();
    EXPECT_TRUE(androidTrafficSeen(true, entries, 100));
}

TEST_F(OnboardingProbesTest, DeviceCertificateSignal) {
    struct Case {
        std::optional<quint64> at;
        quint64 windowStart;
        bool flag;
        bool counts;
    };
    const Case cases[] = {{1'000, 1'000, false, true},
                          {999, 1'000, false, false},
                          {999, 1'000, true, true},
                          {std::nullopt, 1'000, false, false},
                          {std::nullopt, 0, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(deviceSignalCounts(c.at, c.windowStart, c.flag), c.counts)
            << c.at.value_or(0) << " " << c.windowStart << " " << c.flag;
    }
}

TEST_F(OnboardingProbesTest, BootedSimulatorListing) {
    struct Case {
        const char* name;
        QString json;
        QStringList udids;
    };
    const Case cases[] = {
        {"booted iOS", listing(device(kBooted) + "," + device(kOther, "Shutdown")), {kBooted}},
        {"watchOS runtime",
         "{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.watchOS-10\":[" + device(kOther) + "]}}",
         {}},
        {"state in lower case", listing(device(kBooted, "booted")), {}},
        {"UDID not text", listing("{\"udid\":7,\"state\":\"Booted\"}," + device(kOther)), {kOther}},
        {"not JSON", "xcrun: error", {}},
        {"no devices", "{\"runtimes\":[]}", {}},
        {"devices not an object", "{\"devices\":[1]}", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bootedIOSSimulatorUDIDsFromListing(c.json.toUtf8()), c.udids) << c.name;
    }
    runner->setAnswer([](const QStringList&) { return FakeProcessRunner::ok(listing(device(kBooted))); });
    EXPECT_EQ(bootedIOSSimulatorUDIDs(), QStringList{kBooted});
    ASSERT_EQ(runner->runs().size(), 1u);
    EXPECT_EQ(runner->runs()[0].path, "/usr/bin/xcrun");
    EXPECT_EQ(runner->runs()[0].arguments, (QStringList{"simctl", "list", "devices", "booted", "-j"}));
    runner->setAnswer([](const QStringList&) { return FakeProcessRunner::failed(2); });
    EXPECT_TRUE(bootedIOSSimulatorUDIDs().isEmpty());
}

TEST_F(OnboardingProbesTest, SimulatorTrust) {
    struct Case {
        const char* name;
        QString booted;      // listing of booted devices
        QStringList trusted; // stored list
        std::optional<QString> ca;
        QString keychainOutput; // what the simulator's keychain lists
        bool trusts;
        bool asksKeychain;
    };
    const Case cases[] = {
        {"booted and in the trusted list", device(kBooted), {kBooted}, kCurrentCa, kCurrentCa, true, false},
        {"trusted list but nothing booted", "", {kBooted}, kCurrentCa, kCurrentCa, false, false},
        {"booted, keychain holds the CA",
         device(kBooted),
         {kOther},
         kCurrentCa,
         kOlderCa + kCurrentCa,
         true,
         true},
        {"booted, keychain holds an older CA", device(kBooted), {}, kCurrentCa, kOlderCa, false, true},
        {"booted, CA unknown", device(kBooted), {}, std::nullopt, kCurrentCa, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.trusted.isEmpty()) {
            testSettings().setValue(CaTrust::trustedSimulatorsKey, c.trusted);
        }
        const QString booted = listing(c.booted);
        const QString keychain = c.keychainOutput;
        runner->setAnswer([booted, keychain](const QStringList& args) {
            return args.value(1) == "list" ? FakeProcessRunner::ok(booted) : FakeProcessRunner::ok(keychain);
        });
        EXPECT_EQ(simulatorTrustsCA(testSettings(), c.ca), c.trusts);
        bool askedKeychain = false;
        for (const auto& run : runner->runs()) {
            askedKeychain = askedKeychain || run.arguments.value(1) == "spawn";
        }
        EXPECT_EQ(askedKeychain, c.asksKeychain);
        TearDown();
    }
}

TEST_F(OnboardingProbesTest, MacKeychainComparesWithTheCurrentCa) {
    struct Case {
        const char* name;
        ProcessResult result;
        bool has;
    };
    const Case cases[] = {
        {"current CA listed", FakeProcessRunner::ok(kOlderCa + kCurrentCa), true},
        {"only an older Quenloft CA", FakeProcessRunner::ok(kOlderCa), false},
        {"blank output", FakeProcessRunner::ok("\n  \n"), false},
        {"tool failed", FakeProcessRunner::failed(44), false},
        {"tool missing", FakeProcessRunner::failed(1), false},
    };
    for (const Case& c : cases) {
        runner->setAnswer([r = c.result](const QStringList&) { return r; });
        EXPECT_EQ(macKeychainHasCA(kCurrentCa), c.has) << c.name;
    }
    const auto run = runner->runs().front();
    EXPECT_EQ(run.path, "/usr/bin/security");
    EXPECT_EQ(run.arguments,
              (QStringList{"find-certificate", "-c", "Quenloft CA", "-a", "-p", loginKeychainPath()}));
    EXPECT_TRUE(loginKeychainPath().endsWith("/Library/Keychains/login.keychain-db"));
    EXPECT_GT(run.timeLimitMs, 0);
    // Without a CA there is nothing to compare with.
    const size_t runs = runner->runs().size();
    EXPECT_FALSE(macKeychainHasCA(std::nullopt));
    EXPECT_EQ(runner->runs().size(), runs);
}

// The tools run on a worker; an answer for a target or window that has since changed is dropped.
TEST_F(OnboardingProbesTest, ToolProbesRunOffTheMainThreadAndStaleAnswersAreDropped) {
    FakeCore::instance().setReply("ostrevo_get_ca_cert", kCurrentCa.toStdString());
    proxy().loadCACertificate();
    ASSERT_TRUE(waitUntil([this] { return proxy().caCertificate().has_value(); }));
    runner->setAnswer([](const QStringList&) { return FakeProcessRunner::ok(kCurrentCa); });
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::browser);
    EXPECT_TRUE(runner->runs().empty()) << "the keychain tool ran on the main thread";
    scheduler.runBackground();
    EXPECT_TRUE(m.certDone());

    // Started for the browser, answered after the switch to the iPhone: dropped.
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::browser);
    m.probeCertificate();
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::iosDevice);
    scheduler.runBackground();
    EXPECT_FALSE(m.certDone());

    // A probe of an earlier window that answers last does not overwrite the current window's answer.
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::browser);
    scheduler.runBackground();
    ASSERT_TRUE(m.certDone());
    m.probeCertificate();
    scheduler.advance(5);
    m.appear();
    auto calls = std::make_shared<int>(0);
    runner->setAnswer([calls](const QStringList&) {
        // The newer probe runs first and finds only an older CA; the stale one then finds the current one.
        return FakeProcessRunner::ok(++*calls == 1 ? kOlderCa : kCurrentCa);
    });
    scheduler.runBackground(true);
    EXPECT_EQ(*calls, 2);
    EXPECT_FALSE(m.certDone());
}

TEST_F(OnboardingProbesTest, SimulatorManualSwitchStartsNoTool) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosSimulator);
    m.setCertificateManuallyDone(true);
    EXPECT_TRUE(m.certDone());
    scheduler.runBackground();
    EXPECT_TRUE(m.certDone());
    bool spawned = false;
    for (const auto& run : runner->runs()) {
        spawned = spawned || run.arguments.contains("spawn");
    }
    EXPECT_FALSE(spawned);
}

TEST_F(OnboardingProbesTest, BrowserStepsFollowPinsRulesAndTheSystemProxy) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::browser);
    EXPECT_FALSE(m.pinnedDone());
    pinPattern(app->sidebar().pins(), "P-1", "anything.example.net");
    EXPECT_TRUE(m.pinnedDone()) << "a pin for any host completes the step";

    SslMitmRulesManager& rules = app->certificates().interception();
    rules.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
    rules.setPatterns({"a.example.com", "b.example.com"});
    EXPECT_FALSE(m.sslDone()) << "decrypting all but some hosts never completes the step";
    rules.setMode(SslMitmRulesManager::Mode::includeOnly);
    rules.setPatterns({"a.example.com"});
    EXPECT_TRUE(m.sslDone());

    // Not done between a refresh and the system proxy's answer.
    calls.proxyStatusChecks.clear();
    m.refreshCompletion();
    EXPECT_FALSE(m.proxyDone());
    ASSERT_EQ(calls.proxyStatusChecks.size(), 1u);
    calls.proxyStatusChecks.back()(true);
    EXPECT_TRUE(m.proxyDone());

    // An answer that arrives after the switch away from the browser is ignored.
    m.refreshCompletion();
    auto late = calls.proxyStatusChecks.back();
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::iosDevice);
    late(true);
    EXPECT_FALSE(m.proxyDone());
}

TEST_F(OnboardingProbesTest, TrackedHostChecks) {
    pinPattern(app->sidebar().pins(), "P-1", " API.Example.com ");
    pinPattern(app->sidebar().pins(), "P-2", "example.org");
    app->certificates().interception().setPatterns({"api.example.com"});
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosDevice);
    struct Case {
        QString stored;
        bool pinned;
        bool decrypted;
    };
    const Case cases[] = {{"api.example.com", true, true},
                          {"  Api.EXAMPLE.com\n", true, true},
                          {"www.example.org", false, false},
                          {"", false, false},
                          {"   ", false, false}};
    for (const Case& c : cases) {
        m.setSelectedTrafficHostForTrack(c.stored);
        EXPECT_EQ(m.trackedHostIsPinned(), c.pinned) << c.stored.toStdString();
        EXPECT_EQ(m.trackedHostIsDecrypted(), c.decrypted) << c.stored.toStdString();
    }
}

TEST_F(OnboardingProbesTest, DeviceTargetsNeedATrackedHostToFinish) {
    proxy().startProxy();
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosDevice);
    m.setCertificateManuallyDone(true);
    setStoreEntries({entryWithAgent("phone", scheduler.nowMs() + 5, "MyApp CFNetwork/1")});
    ASSERT_TRUE(m.certDone() && m.proxyDone());
    EXPECT_FALSE(m.allStepsDone());
    pinPattern(app->sidebar().pins(), "P-1", "api.example.com");
    app->certificates().interception().setPatterns({"api.example.com"});
    EXPECT_FALSE(m.allStepsDone()) << "pinned and decrypted, but no host tracked";
    m.setSelectedTrafficHostForTrack("api.example.com");
    EXPECT_TRUE(m.allStepsDone());
    proxy().stopProxy();
}

} // namespace

// The browser's certificate step ticks as soon as the CA is trusted, without going back and choosing again.
TEST_F(OnboardingProbesTest, BrowserCertificateStepTicksAfterTheSheetInstallsOrCloses) {
    FakeCore::instance().setReply("ostrevo_get_ca_cert", kCurrentCa.toStdString());
    proxy().loadCACertificate();
    ASSERT_TRUE(waitUntil([this] { return proxy().caCertificate().has_value(); }));
    enum class Trigger { installInTheSheet, trustedByHandThenSheetClosed };
    for (const Trigger trigger : {Trigger::installInTheSheet, Trigger::trustedByHandThenSheetClosed}) {
        auto store = std::make_shared<UserStoreOnly>();
        trust = store;
        ProxyOnboardingModel& m = makeModel();
        m.selectTarget(TargetOption::browser);
        scheduler.runBackground();
        ASSERT_FALSE(m.certDone());
        m.runCertificateStep();
        scheduler.advance(0);
        ASSERT_TRUE(app->certificates().setupMenu().isShowingDesktopCertificateGuide());

        DesktopCertificateGuideModel sheet([this] { return proxy().caCertificate(); }, store, app->fileDialogs());
        // As the Setup menu's sheet is wired.
        QObject::connect(&sheet, &DesktopCertificateGuideModel::caTrustChanged,
                         &app->certificates().setupMenu().caTrustEvents(), &CaTrustEvents::trustChanged);
        if (trigger == Trigger::installInTheSheet) {
            sheet.installAndTrust();
            ASSERT_TRUE(
                waitUntil([&] { return sheet.state().status == DesktopCertificateGuideModel::Status::ready; }));
            EXPECT_EQ(sheet.hint(), "The system store was not changed.");
        } else {
            store->trustByHand();
            app->certificates().setupMenu().setShowingDesktopCertificateGuide(false);
        }
        scheduler.runBackground();
        EXPECT_TRUE(m.certDone()) << int(trigger);
        delete model;
        model = nullptr;
        app->certificates().setupMenu().setShowingDesktopCertificateGuide(false);
    }
}

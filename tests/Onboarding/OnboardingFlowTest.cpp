#include "OnboardingTestSupport.h"

#include "Certificates/CaTrustEvents.h"
#include "Certificates/CaTrustProbes.h"
#include "Platform/UserDefaults.h"

#include <QDateTime>

namespace {

using Phase = ProxyOnboardingModel::FlowPhase;

class OnboardingFlowTest : public OnboardingFixture {};

TEST_F(OnboardingFlowTest, TargetsReadAsTheChoiceListShowsThem) {
    QStringList titles;
    for (TargetOption target : OnboardingTargets::allCases()) {
        titles << OnboardingTargets::rawValue(target);
        EXPECT_EQ(OnboardingTargets::fromRawValue(OnboardingTargets::rawValue(target)), target);
    }
    EXPECT_EQ(titles,
              (QStringList{"iOS Simulator", "iOS Physical Device", "Android Device", "Browser/Desktop"}));
    for (const QString& near : {"ios simulator", " Browser/Desktop", "Android", ""}) {
        EXPECT_FALSE(OnboardingTargets::fromRawValue(near).has_value()) << near.toStdString();
    }
    EXPECT_EQ(OnboardingTargets::accessibilityHint(TargetOption::android),
              "Phone, tablet, or emulator. Opens setup for this environment.");
    EXPECT_FALSE(OnboardingTargets::isDeviceTarget(TargetOption::browser));
    EXPECT_TRUE(OnboardingTargets::isDeviceTarget(TargetOption::iosSimulator));
}

TEST_F(OnboardingFlowTest, FreshModelWaitsAtTheChoiceWithTheSimulatorHighlighted) {
    ProxyOnboardingModel& m = makeModel();
    EXPECT_EQ(m.flowPhase(), Phase::chooseDevice);
    EXPECT_EQ(m.selectedTarget(), TargetOption::iosSimulator);
    EXPECT_TRUE(m.phaseForward());
    EXPECT_FALSE(m.certDone() || m.proxyDone() || m.pinnedDone() || m.sslDone() || m.isEnablingProxy());
    EXPECT_FALSE(m.proxyError().has_value());
    EXPECT_FALSE(m.successToast().has_value());
    EXPECT_EQ(m.selectedTrafficHostForTrack(), "");
    EXPECT_EQ(m.physicalDetectionStartedAtMs(), 0u);
}

TEST_F(OnboardingFlowTest, SelectingATargetOpensItsSetupAtOnce) {
    struct Case {
        TargetOption target;
        int funnelStarts;
        bool startsProxy;
    };
    // Moving from the simulator highlighted at first to another device target starts the funnel for the
    // selection and again for the change of target.
    const Case cases[] = {{TargetOption::iosSimulator, 1, true},
                          {TargetOption::iosDevice, 2, false},
                          {TargetOption::android, 2, false},
                          {TargetOption::browser, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(OnboardingTargets::rawValue(c.target).toStdString());
        SetUp();
        calls = {};
        setStoreEntries({makeEntry("old-1", 5'000), makeEntry("old-2", 7'000)});
        scheduler.advance(3'000);
        ProxyOnboardingModel& m = makeModel();
        const size_t pulls = FakeCore::instance().callCount("ostrevo_get_filtered_traffic");
        const size_t starts = FakeCore::instance().callCount("ostrevo_start");
        m.selectTarget(c.target);
        EXPECT_EQ(m.flowPhase(), Phase::deviceSetup);
        EXPECT_EQ(m.selectedTarget(), c.target);
        EXPECT_EQ(calls.funnelStarts, c.funnelStarts);
        EXPECT_EQ(m.physicalDetectionStartedAtMs(), scheduler.nowMs());
        EXPECT_EQ(m.physicalTrafficBaselineMs(), 7'000u);
        EXPECT_TRUE(waitUntil(
            [&] { return FakeCore::instance().callCount("ostrevo_get_filtered_traffic") > pulls; }));
        EXPECT_EQ(FakeCore::instance().callCount("ostrevo_start") > starts, c.startsProxy);
        scheduler.advance(2'000);
        EXPECT_EQ(calls.simulatorInstalls.size(), c.startsProxy ? 1u : 0u);
        EXPECT_TRUE(calls.simulatorInstallsWithAlerts.empty());
        delete model;
        model = nullptr;
        TearDown();
    }
}

// The install waits for the proxy to produce its CA: longer when the CA text is not known yet.
TEST_F(OnboardingFlowTest, SimulatorInstallWaitsLongerWithoutACertificate) {
    ProxyOnboardingModel& m = makeModel();
    if (!proxy().caCertificate()) {
        m.selectTarget(TargetOption::iosSimulator);
        scheduler.advance(549);
        EXPECT_TRUE(calls.simulatorInstalls.empty());
        scheduler.advance(1);
        ASSERT_EQ(calls.simulatorInstalls, std::vector<qint64>{550});
        proxy().stopProxy();
    }
    FakeCore::instance().setReply("ostrevo_get_ca_cert",
                                  "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n");
    proxy().loadCACertificate();
    ASSERT_TRUE(waitUntil([this] { return proxy().caCertificate().has_value(); }));
    calls.simulatorInstalls.clear();
    const qint64 start = qint64(scheduler.nowMs() - SteppedScheduler::wallClockStartMs);
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::iosSimulator);
    scheduler.advance(119);
    EXPECT_TRUE(calls.simulatorInstalls.empty());
    scheduler.advance(1);
    ASSERT_EQ(calls.simulatorInstalls, std::vector<qint64>{start + 120});
    // The finished install re-reads the certificate state.
    const size_t jobs = scheduler.pendingBackground();
    calls.simulatorInstallCompletions.front()();
    EXPECT_EQ(scheduler.pendingBackground(), jobs + 1);
}

TEST_F(OnboardingFlowTest, ChoosingTheSameTargetAgainRepeatsSelectionButKeepsTheSteps) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosDevice);
    pickHost("api.example.com");
    m.setCertificateManuallyDone(true);
    ASSERT_TRUE(m.certDone());
    scheduler.advance(5'000);
    m.goBackToDeviceSelection();
    EXPECT_EQ(m.flowPhase(), Phase::chooseDevice);
    EXPECT_FALSE(m.phaseForward());
    m.selectTarget(TargetOption::iosDevice);
    EXPECT_EQ(calls.funnelStarts, 3);
    EXPECT_EQ(m.physicalDetectionStartedAtMs(), scheduler.nowMs());
    EXPECT_EQ(m.selectedTrafficHostForTrack(), "api.example.com");
    EXPECT_TRUE(m.physicalCertificateManualDone());
    EXPECT_TRUE(m.certDone());
}

TEST_F(OnboardingFlowTest, SwitchingDeviceTargetsClearsTheTrackingStateAndReevaluates) {
    ProxyOnboardingModel& m = makeModel();
    proxy().startProxy();
    m.selectTarget(TargetOption::iosDevice);
    pickHost("api.example.com");
    m.setCertificateManuallyDone(true);
    setStoreEntries(
        {entryWithAgent("phone", 2 * SteppedScheduler::wallClockStartMs, "MyApp/3 CFNetwork/1490")});
    scheduler.advance(500);
    ASSERT_TRUE(m.proxyDone());
    ASSERT_TRUE(m.certDone());

    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::android);
    EXPECT_EQ(m.selectedTrafficHostForTrack(), "");
    EXPECT_FALSE(m.physicalCertificateManualDone());
    EXPECT_FALSE(m.certDone());
    // The iPhone's traffic is older than the new window's baseline.
    EXPECT_FALSE(m.proxyDone());
    EXPECT_FALSE(m.pinnedDone() || m.sslDone());
    EXPECT_EQ(calls.funnelStarts, 4);

    // Android traffic after the switch completes the proxy step.
    QList<TrafficEntry> entries;
    for (const TrafficRow& row : proxy().trafficStore().entries()) {
        entries << TrafficEntry(row);
    }
    entries << entryWithAgent("droid", 2 * SteppedScheduler::wallClockStartMs + 1,
                              "Dalvik/2.1.0 (Linux; U; Android 13)");
    setStoreEntries(entries);
    scheduler.advance(500);
    EXPECT_TRUE(m.proxyDone());
    proxy().stopProxy();
}

TEST_F(OnboardingFlowTest, LeavingTheDevicesForTheBrowserClearsTheTrackingState) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::android);
    pickHost("api.example.com");
    m.setCertificateManuallyDone(true);
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::browser);
    EXPECT_EQ(m.selectedTrafficHostForTrack(), "");
    EXPECT_FALSE(m.physicalCertificateManualDone());
    EXPECT_EQ(calls.funnelStarts, 2);
}

TEST_F(OnboardingFlowTest, PendingHostPicks) {
    struct Case {
        const char* name;
        TargetOption initial; // selected and left again before the pick, unless it is the simulator
        TargetOption chosen;
        bool openSetupFirst; // the pick arrives while the setup screen is shown
        QString expectedHost;
        bool pickStillPending;
    };
    const Case cases[] = {
        {"same device target chosen after the pick", TargetOption::iosSimulator, TargetOption::iosSimulator,
         false, "api.example.com", false},
        {"different device target chosen after the pick", TargetOption::iosSimulator, TargetOption::android,
         false, "api.example.com", false},
        {"pick while a device setup is shown", TargetOption::iosDevice, TargetOption::iosDevice, true,
         "api.example.com", false},
        {"pick while the browser setup is shown", TargetOption::browser, TargetOption::browser, true, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ProxyOnboardingModel& m = makeModel();
        if (c.openSetupFirst) {
            m.selectTarget(c.initial);
            pickHost("  API.Example.com ");
        } else {
            pickHost("  API.Example.com ");
            m.selectTarget(c.chosen);
        }
        EXPECT_EQ(m.selectedTrafficHostForTrack(), c.expectedHost);
        EXPECT_EQ(app->navigation().trafficHostPick().has_value(), c.pickStillPending);
        if (c.pickStillPending) {
            m.dismissOnboarding();
            EXPECT_FALSE(app->navigation().isOnboardingPresented());
            EXPECT_FALSE(app->navigation().trafficHostPick().has_value());
        }
        delete model;
        model = nullptr;
        TearDown();
    }
}

TEST_F(OnboardingFlowTest, ASecondToastGoesWithTheFirstOnesTimer) {
    ProxyOnboardingModel& m = makeModel();
    m.showToast("first");
    EXPECT_EQ(m.successToast(), QString("first"));
    scheduler.advance(1'000);
    m.showToast("second");
    EXPECT_EQ(m.successToast(), QString("second"));
    scheduler.advance(299);
    EXPECT_EQ(m.successToast(), QString("second"));
    scheduler.advance(1);
    EXPECT_FALSE(m.successToast().has_value());
}

TEST_F(OnboardingFlowTest, TrackPinsDecryptsAndRelaunches) {
    struct Case {
        bool coreMakesPattern;
        QString toast;
    };
    const Case cases[] = {
        {true, QString::fromUtf8("Tracking api.example.com \u2014 pinned & SSL decrypt on")},
        {false, "SSL decrypt on for api.example.com"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        SetUp();
        calls = {};
        if (!c.coreMakesPattern) {
            FakeCore::instance().setReply("ostrevo_pin_pattern", std::nullopt);
        }
        ProxyOnboardingModel& m = makeModel();
        m.selectTarget(TargetOption::iosDevice);
        m.setSelectedTrafficHostForTrack("  API.Example.COM ");
        const size_t pinsBefore = FakeCore::instance().callCount("ostrevo_pin_pattern");
        m.trackSelectedHost();

        const auto pinCalls = FakeCore::instance().callsTo("ostrevo_pin_pattern");
        ASSERT_EQ(pinCalls.size(), pinsBefore + 1);
        EXPECT_EQ(pinCalls.back().args, (FakeCore::Args{"api.example.com", "api.example.com", std::nullopt}));
        EXPECT_EQ(app->certificates().interception().patterns(), QStringList{"api.example.com"});
        EXPECT_EQ(app->navigation().selectedTab(), 0);
        EXPECT_EQ(m.successToast(), c.toast);
        settlePosted();
        EXPECT_EQ(m.trackedHostIsTracked(), c.coreMakesPattern);
        EXPECT_TRUE(m.sslDone());
        scheduler.advance(449);
        EXPECT_TRUE(calls.relaunches.empty());
        scheduler.advance(1);
        EXPECT_EQ(calls.relaunches, std::vector<qint64>{450});
        delete model;
        model = nullptr;
        TearDown();
    }
}

TEST_F(OnboardingFlowTest, TrackWithABlankHostDoesNothing) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::android);
    m.setSelectedTrafficHostForTrack(" \n\t ");
    const size_t pins = FakeCore::instance().callCount("ostrevo_pin_pattern");
    m.trackSelectedHost();
    scheduler.advance(2'000);
    EXPECT_EQ(FakeCore::instance().callCount("ostrevo_pin_pattern"), pins);
    EXPECT_TRUE(app->certificates().interception().patterns().isEmpty());
    EXPECT_EQ(app->navigation().selectedTab(), 1);
    EXPECT_FALSE(m.successToast().has_value());
    EXPECT_TRUE(calls.relaunches.empty());
}

// Tracking one host used to switch to include-only and throw away the user's other exemptions.
TEST_F(OnboardingFlowTest, TrackKeepsTheOtherExemptionsOfTheAllExceptMode) {
    SslMitmRulesManager& rules = app->certificates().interception();
    rules.setMode(SslMitmRulesManager::Mode::allExceptPatterns);
    rules.setPatterns({"bank.example.org", "api.example.com"});
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosDevice);
    m.setSelectedTrafficHostForTrack("api.example.com");
    m.trackSelectedHost();
    EXPECT_EQ(rules.mode(), SslMitmRulesManager::Mode::allExceptPatterns);
    EXPECT_EQ(rules.patterns(), QStringList{"bank.example.org"});
    EXPECT_TRUE(rules.isSslMitmEnabled("api.example.com"));
    EXPECT_FALSE(rules.isSslMitmEnabled("bank.example.org"));
    EXPECT_TRUE(m.trackedHostIsDecrypted());
}

// Traffic reaches the checks at most every 400 ms, and the latest list is the one checked.
TEST_F(OnboardingFlowTest, TrafficChangesAreThrottled) {
    proxy().startProxy();
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::android);
    const quint64 fresh = scheduler.nowMs() + 10;
    setStoreEntries({makeEntry("desk", 1)});
    ASSERT_FALSE(m.proxyDone());
    scheduler.advance(100);
    setStoreEntries({makeEntry("desk", 1), entryWithAgent("droid", fresh, "okhttp/4.12")});
    EXPECT_FALSE(m.proxyDone()) << "checked inside the 400 ms window";
    scheduler.advance(299);
    EXPECT_FALSE(m.proxyDone());
    scheduler.advance(1);
    EXPECT_TRUE(m.proxyDone());
    proxy().stopProxy();
}

TEST_F(OnboardingFlowTest, DeviceSignalsAndProxyStateTriggerTheChecks) {
    ProxyOnboardingModel& m = makeModel();
    m.selectTarget(TargetOption::iosDevice);
    ASSERT_FALSE(m.certDone());
    scheduler.advance(10);
    // The profile fetch is stamped with the real clock, well after the stepped window start.
    signalIOSProfileFetched(app->certificates().setupMenu().caTrustEvents());
    settlePosted();
    EXPECT_TRUE(m.certDone());

    // The simulator's proxy step follows the proxy's state.
    m.goBackToDeviceSelection();
    m.selectTarget(TargetOption::iosSimulator);
    EXPECT_TRUE(m.proxyDone()) << "choosing the simulator starts the proxy";
    proxy().stopProxy();
    EXPECT_FALSE(m.proxyDone());
    proxy().startProxy();
    EXPECT_TRUE(m.proxyDone());
    proxy().stopProxy();
}

// Whatever the certificate sheets, the settings or a simulator install announce, the checklist checks again:
// here a profile fetch recorded without a word counts once any announcement comes.
TEST_F(OnboardingFlowTest, EveryTrustAnnouncementChecksTheCertificateAgain) {
    struct Case {
        const char* announcement;
        std::function<void(CaTrustEvents&)> announce;
    };
    const Case cases[] = {
        {"a simulator trusts the CA", [](CaTrustEvents& events) { emit events.simulatorTrustsCA("SIM-1"); }},
        {"a phone took the CA", [](CaTrustEvents& events) { emit events.deviceTookCA("iosProfile"); }},
        {"this computer's trust changed", [](CaTrustEvents& events) { emit events.trustChanged(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announcement);
        Platform::UserDefaults::standard().clearAll();
        delete model;
        ProxyOnboardingModel& m = makeModel();
        m.selectTarget(TargetOption::iosDevice);
        scheduler.advance(10);
        Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
        defaults.setValue(QLatin1String(CaTrust::iosProfileFetchedKey), true);
        defaults.setValue(QLatin1String(CaTrust::iosProfileFetchedAtMsKey),
                          quint64(QDateTime::currentMSecsSinceEpoch()));
        settlePosted();
        ASSERT_FALSE(m.certDone());
        c.announce(app->certificates().setupMenu().caTrustEvents());
        settlePosted();
        EXPECT_TRUE(m.certDone());
    }
}

TEST_F(OnboardingFlowTest, AppearingInSetupWithADeviceStartsTheFunnel) {
    ProxyOnboardingModel& m = makeModel();
    m.appear();
    EXPECT_EQ(calls.funnelStarts, 0);
    EXPECT_EQ(m.physicalDetectionStartedAtMs(), scheduler.nowMs());
    m.selectTarget(TargetOption::android);
    m.appear();
    EXPECT_EQ(calls.funnelStarts, 3);
}

} // namespace

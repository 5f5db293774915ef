#pragma once

// A model wired to the shared services, a stepped clock for every delay, and recorders for the calls that
// would touch the machine (system proxy, simulator installs, the funnel, the relaunch).

#include "TrafficFixtures.h"

#include "App/AppServices.h"
#include "Certificates/CertificatesServices.h"
#include "Certificates/FakeProcessRunner.h"
#include "Certificates/KeychainTrustStore.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "FakePlatform.h"
#include "ManualScheduler.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Platform/UserDefaults.h"
#include "Sidebar/SidebarServices.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

// Onboarding's timers, worker jobs and wall clock, stepped by hand from a fixed moment.
class SteppedScheduler : public ManualScheduler {
public:
    static constexpr quint64 wallClockStartMs = 1'760'000'000'000;

    SteppedScheduler() { clockStartMs = wallClockStartMs; }
    size_t pendingBackground() const { return jobs.size(); }
};

// What the model asked of the machine, with the stepped time of each request.
struct MachineCalls {
    std::vector<std::function<void(bool)>> proxyStatusChecks;
    std::vector<std::function<void(bool, std::optional<QString>)>> proxyEnables;
    std::vector<qint64> simulatorInstalls;
    std::vector<std::function<void()>> simulatorInstallCompletions;
    std::vector<qint64> simulatorInstallsWithAlerts;
    int funnelStarts = 0;
    std::vector<qint64> relaunches;
};

class OnboardingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        scheduler = SteppedScheduler{};
        calls = {};
        Platform::UserDefaults::standard().clearAll();
        // Made after the defaults are cleared, so no pins of an earlier case are restored into the core.
        app = std::make_unique<AppServices>(fakePlatform());
        app->initialise();
        trust = std::make_shared<KeychainTrustStore>(workspace);
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        setStoreEntries({});
        NavigationManager& navigation = app->navigation();
        navigation.setOnboardingPresented(true);
        navigation.setTrafficHostPick(std::nullopt);
        navigation.setSelectedTab(1);
        SetupMenuCoordinator& setup = app->certificates().setupMenu();
        setup.setShowingIOSPhysicalDeviceGuide(false);
        setup.setShowingAndroidPhysicalDeviceGuide(false);
        setup.setShowingDesktopCertificateGuide(false);
        QCoreApplication::sendPostedEvents();
    }

    void TearDown() override {
        delete model;
        QCoreApplication::sendPostedEvents();
        app->navigation().setOnboardingPresented(false);
        setProcessRunner(nullptr);
    }

    OnboardingServices services() {
        MachineCalls* c = &calls;
        SteppedScheduler* s = &scheduler;
        return OnboardingServices{
            proxy(),
            app->navigation(),
            app->sidebar().pins(),
            app->certificates().interception(),
            app->certificates().setupMenu(),
            scheduler,
            testSettings(),
            [c](std::function<void(bool)> done) { c->proxyStatusChecks.push_back(std::move(done)); },
            [c](std::function<void(bool, std::optional<QString>)> done) {
                c->proxyEnables.push_back(std::move(done));
            },
            [c, s](std::function<void()> done) {
                c->simulatorInstalls.push_back(qint64(s->nowMs() - SteppedScheduler::wallClockStartMs));
                c->simulatorInstallCompletions.push_back(std::move(done));
            },
            [c, s] {
                c->simulatorInstallsWithAlerts.push_back(
                    qint64(s->nowMs() - SteppedScheduler::wallClockStartMs));
            },
            [c] { ++c->funnelStarts; },
            [c, s] { c->relaunches.push_back(qint64(s->nowMs() - SteppedScheduler::wallClockStartMs)); },
            {},
            trust,
        };
    }

    ProxyOnboardingModel&
    makeModel(OnboardingPanePlacement placement = OnboardingPanePlacement::alongsideTraffic) {
        model = new ProxyOnboardingModel(services(), placement);
        return *model;
    }

    static TrafficEntry entryWithAgent(const QString& id, quint64 timestamp, const QString& userAgent,
                                       const QString& method = QStringLiteral("GET"),
                                       const QString& scheme = QStringLiteral("https")) {
        EntryFields fields;
        fields.id = id;
        fields.timestamp = timestamp;
        fields.method = method;
        fields.scheme = scheme;
        TrafficEntry entry = makeEntry(fields);
        if (!userAgent.isNull()) {
            entry.request.headers.insert(QStringLiteral("User-Agent"), userAgent);
        }
        return entry;
    }

    ProxyManager& proxy() { return app->proxy(); }
    void setStoreEntries(const QList<TrafficEntry>& entries) { ::setStoreEntries(proxy(), entries); }

    // The host the user picked in the traffic list.
    void pickHost(const QString& host) { app->navigation().recordTrafficHostPick(host); }

    // Posted pin-list changes land.
    static void settlePosted() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    std::unique_ptr<AppServices> app;
    // The computer's certificate stores, as the models made next see them.
    StillWorkspace workspace;
    std::shared_ptr<CaTrustStore> trust;
    SteppedScheduler scheduler;
    MachineCalls calls;
    std::shared_ptr<FakeProcessRunner> runner;
    ProxyOnboardingModel* model = nullptr;
};

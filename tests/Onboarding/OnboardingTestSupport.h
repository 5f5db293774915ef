#pragma once

// A model wired to the shared services, a stepped clock for every delay, and recorders for the calls that
// would touch the machine (system proxy, simulator installs, the funnel, the relaunch).

#include "TrafficFixtures.h"

#include "Certificates/FakeProcessRunner.h"
#include "Certificates/SetupMenuCoordinator.h"
#include "Onboarding/OnboardingScheduler.h"
#include "Onboarding/OnboardingServices.h"
#include "Onboarding/ProxyOnboardingModel.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <vector>

class SteppedScheduler : public OnboardingScheduler {
public:
    static constexpr quint64 wallClockStartMs = 1'760'000'000'000;

    void after(int delayMs, const QObject* context, std::function<void()> fn) override {
        tasks_.push_back({elapsedMs_ + delayMs, sequence_++, context != nullptr,
                          QPointer<const QObject>(context), std::move(fn)});
    }
    void background(const QObject* context, std::function<void()> work, std::function<void()> done) override {
        jobs_.push_back({QPointer<const QObject>(context), std::move(work), std::move(done)});
    }
    quint64 nowMs() const override { return wallClockStartMs + quint64(elapsedMs_); }

    // Moves the clock on, running every task that falls due, in time order.
    void advance(qint64 ms) {
        const qint64 target = elapsedMs_ + ms;
        for (;;) {
            auto next = tasks_.end();
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
                if (it->dueMs <= target && (next == tasks_.end() || it->dueMs < next->dueMs ||
                                            (it->dueMs == next->dueMs && it->sequence < next->sequence))) {
                    next = it;
                }
            }
            if (next == tasks_.end()) {
                break;
            }
            Task task = std::move(*next);
            tasks_.erase(next);
            elapsedMs_ = task.dueMs;
            if (!task.hasContext || task.context) {
                task.fn();
            }
        }
        elapsedMs_ = target;
    }
    // Runs the worker jobs queued so far, each followed by its main-thread part.
    void runBackground(bool newestFirst = false) {
        std::vector<Job> jobs;
        jobs.swap(jobs_);
        if (newestFirst) {
            std::reverse(jobs.begin(), jobs.end());
        }
        for (Job& job : jobs) {
            job.work();
            if (job.context) {
                job.done();
            }
        }
    }
    size_t pendingBackground() const { return jobs_.size(); }

private:
    struct Task {
        qint64 dueMs;
        quint64 sequence;
        bool hasContext;
        QPointer<const QObject> context;
        std::function<void()> fn;
    };
    struct Job {
        QPointer<const QObject> context;
        std::function<void()> work;
        std::function<void()> done;
    };
    qint64 elapsedMs_ = 0;
    quint64 sequence_ = 0;
    std::vector<Task> tasks_;
    std::vector<Job> jobs_;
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
        runner = std::make_shared<FakeProcessRunner>();
        setProcessRunner(runner);
        ProxyManager& proxy = ProxyManager::shared();
        if (proxy.isRunning()) {
            proxy.stopProxy();
        }
        resetSharedServices();
        setStoreEntries({});
        NavigationManager& navigation = NavigationManager::shared();
        navigation.setOnboardingPresented(true);
        navigation.setTrafficHostPick(std::nullopt);
        navigation.setSelectedTab(1);
        SetupMenuCoordinator& setup = SetupMenuCoordinator::shared();
        setup.setShowingIOSPhysicalDeviceGuide(false);
        setup.setShowingAndroidPhysicalDeviceGuide(false);
        setup.setShowingMacCertificateGuide(false);
        QCoreApplication::sendPostedEvents();
    }

    void TearDown() override {
        delete model;
        QCoreApplication::sendPostedEvents();
        NavigationManager::shared().setOnboardingPresented(false);
        setProcessRunner(nullptr);
    }

    OnboardingServices services() {
        MachineCalls* c = &calls;
        SteppedScheduler* s = &scheduler;
        return OnboardingServices{
            ProxyManager::shared(),
            NavigationManager::shared(),
            PinManager::shared(),
            SslMitmRulesManager::shared(),
            SetupMenuCoordinator::shared(),
            scheduler,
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

    // The host the user picked in the traffic list.
    static void pickHost(const QString& host) { NavigationManager::shared().recordTrafficHostPick(host); }

    // Posted pin-list changes land.
    static void settlePosted() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    SteppedScheduler scheduler;
    MachineCalls calls;
    std::shared_ptr<FakeProcessRunner> runner;
    ProxyOnboardingModel* model = nullptr;
};

#include "Session/ProxyManager.h"
#include "CoreEntryJson.h"
#include "FakeCore.h"
#include "HeldTrafficRead.h"
#include "Platform/MainThread.h"
#include "Platform/Scheduler.h"
#include "TestSupport.h"
#include "Traffic/CapturedEntries.h"

#include <QSignalSpy>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json entry(const std::string& id, uint64_t timestamp, std::optional<int> status = 200,
           const std::string& appName = "curl") {
    return coreEntryJson(id, timestamp, status, appName.c_str());
}

std::string snapshot(std::initializer_list<json> entries) { return json(entries).dump(); }

template <typename List> QStringList ids(const List& entries) {
    QStringList out;
    for (const auto& e : entries) {
        out << e.id;
    }
    return out;
}

// A manager made and initialised as the application does.
std::unique_ptr<ProxyManager> initialisedManager() {
    auto manager = std::make_unique<ProxyManager>(Platform::Scheduler::standard());
    manager->initialise(Platform::Scheduler::standard());
    return manager;
}

std::unique_ptr<ProxyManager> startedManager() {
    auto manager = initialisedManager();
    manager->startProxy();
    EXPECT_TRUE(waitUntil([&] { return manager->isRunning() && !manager->isStarting(); }));
    return manager;
}

// Waits until the feed's queue has run what was posted and the main thread has applied it.
void settle(ProxyManager& manager) {
    for (int i = 0; i < 3; ++i) {
        manager.feed().waitForQueue();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

} // namespace

TEST(ProxyManagerSession, InitialisationConfiguresTheCoreInOrder) {
    auto& core = FakeCore::instance();
    core.setReply("ostrevo_get_ca_cert", "-----BEGIN CERTIFICATE-----\nMII\n-----END CERTIFICATE-----\n");
    ProxyManager manager{Platform::Scheduler::standard()};
    EXPECT_TRUE(core.calls().empty()) << "making the manager leaves the core alone";
    manager.initialise(Platform::Scheduler::standard());
    manager.initialise(Platform::Scheduler::standard());

    const auto calls = core.calls();
    EXPECT_EQ(core.callsTo("ostrevo_init").size(), 1u);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].function, "ostrevo_set_ssl_mitm_rules_path");
    ASSERT_TRUE(calls[0].args[0].has_value());
    EXPECT_EQ(QString::fromStdString(*calls[0].args[0]), testDataDir() + "/ssl_mitm_rules.json");
    EXPECT_EQ(calls[1].function, "ostrevo_init");
    EXPECT_EQ(calls[1].args[0], std::optional<std::string>("9090"));
    EXPECT_TRUE(core.hasTrafficCallback());

    ASSERT_TRUE(waitUntil([&] { return manager.caCertificate().has_value(); }));
    EXPECT_TRUE(manager.caCertificate()->startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_FALSE(manager.errorMessage().has_value());
    EXPECT_TRUE(waitUntil([&] { return core.outstandingAllocations() == 0; }));
}

TEST(ProxyManagerSession, FailedInitialisationIsShownAndStartStillWorks) {
    FakeCore::instance().queueStatus("ostrevo_init", -5);
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(waitUntil([&] { return manager.errorMessage().has_value(); }));
    EXPECT_EQ(*manager.errorMessage(), "Failed to initialize proxy server");
    manager.startProxy();
    EXPECT_TRUE(manager.isRunning());
    EXPECT_FALSE(manager.errorMessage().has_value());
}

TEST(ProxyManagerSession, StartConfirmsAfterASecondAndPullsAtOnce) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    QSignalSpy started(&manager, &ProxyManager::started);
    manager.startProxy();
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(manager.isStarting());
    EXPECT_EQ(core.callCount("ostrevo_get_start_error"), 0u);
    EXPECT_EQ(started.count(), 0);

    ASSERT_TRUE(waitUntil([&] { return !manager.isStarting(); }));
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(manager.hasUpdateTimer());
    EXPECT_EQ(core.callCount("ostrevo_get_start_error"), 1u);
    EXPECT_EQ(started.count(), 1) << "the rule services follow this signal";
    // No snapshot has been pushed yet, so the first tick pulls one.
    EXPECT_TRUE(waitUntil([&] { return core.callCount("ostrevo_get_filtered_traffic") >= 1; }));
}

TEST(ProxyManagerSession, StartFailureCodes) {
    FakeCore::instance().queueStatus("ostrevo_start", -2);
    auto made = initialisedManager();
    auto& manager = *made;
    manager.startProxy();
    EXPECT_FALSE(manager.isRunning());
    ASSERT_TRUE(manager.errorMessage().has_value());
    EXPECT_EQ(*manager.errorMessage(), "Failed to start proxy server (return code: -2)");
}

TEST(ProxyManagerSession, StartErrorWithinTheFirstSecondStopsTheProxy) {
    auto& core = FakeCore::instance();
    core.setReply("ostrevo_get_start_error", "  Could not listen on port 9090: Address already in use\n");
    auto made = initialisedManager();
    auto& manager = *made;
    QSignalSpy started(&manager, &ProxyManager::started);
    manager.startProxy();
    ASSERT_TRUE(waitUntil([&] { return !manager.isStarting(); }));
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(manager.errorMessage().value_or(""), "Could not listen on port 9090: Address already in use");
    EXPECT_EQ(core.callCount("ostrevo_stop"), 1u);
    EXPECT_FALSE(manager.hasUpdateTimer());
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(core.outstandingAllocations(), 0u);
}

TEST(ProxyManagerSession, WhitespaceOnlyStartErrorCountsAsNone) {
    FakeCore::instance().setReply("ostrevo_get_start_error", " \n\t ");
    auto made = initialisedManager();
    auto& manager = *made;
    manager.startProxy();
    ASSERT_TRUE(waitUntil([&] { return !manager.isStarting(); }));
    EXPECT_TRUE(manager.isRunning());
    EXPECT_FALSE(manager.errorMessage().has_value());
    EXPECT_TRUE(manager.hasUpdateTimer());
}

TEST(ProxyManagerSession, StopWithinTheFirstSecondCancelsTheConfirmation) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    manager.startProxy();
    manager.stopProxy();
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.isStarting());
    EXPECT_FALSE(core.hasTrafficCallback());
    // Wait past the confirmation's moment: it must not run.
    bool passed = false;
    QTimer::singleShot(1500, [&] { passed = true; });
    ASSERT_TRUE(waitUntil([&] { return passed; }));
    EXPECT_EQ(core.callCount("ostrevo_get_start_error"), 0u);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.hasUpdateTimer());
}

TEST(ProxyManagerSession, SecondStartOnlyRereadsTheCertificate) {
    auto& core = FakeCore::instance();
    auto made = startedManager();
    auto& manager = *made;
    const size_t certReads = core.callCount("ostrevo_get_ca_cert");
    manager.startProxy();
    EXPECT_EQ(core.callCount("ostrevo_start"), 1u);
    EXPECT_EQ(core.callCount("ostrevo_get_ca_cert"), certReads + 1);
}

TEST(ProxyManagerSession, StopThenStartReceivesPushesAgain) {
    auto& core = FakeCore::instance();
    auto made = startedManager();
    auto& manager = *made;
    manager.stopProxy();
    EXPECT_FALSE(core.fireTraffic(snapshot({entry("e1", 1)})));
    manager.startProxy();
    // A numbered push, as the engine sends: the list read that confirms the start then agrees with it.
    ASSERT_TRUE(core.pushWholeList(snapshot({entry("e1", 1)})));
    EXPECT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));
}

// The start-up read of the certificate runs on a worker. A manager that goes while the read is under way is
// left alone when the read ends (the sanitized build reports any touch of it), and the next one gets its
// certificate.
TEST(ProxyManagerSession, ACertificateReadThatOutlivesItsManagerLeavesItAlone) {
    auto& core = FakeCore::instance();
    const std::string pem = "-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----\n";
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto first = std::make_shared<std::atomic<bool>>(true);
    core.setHandler("ostrevo_get_ca_cert", [&entered, released, first, pem](const FakeCore::Args&) {
        if (first->exchange(false)) {
            entered.set_value();
            released.wait();
        }
        return std::optional<std::string>(pem);
    });
    auto manager = initialisedManager();
    entered.get_future().wait();
    manager.reset();
    release.set_value();
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();

    auto next = initialisedManager();
    EXPECT_TRUE(waitUntil([&] { return next->caCertificate() == QString::fromStdString(pem); }));
    next.reset();
    waitForBackgroundWork();
    QCoreApplication::sendPostedEvents();
}

TEST(ProxyManagerSession, TrafficReportedAfterTheManagerWentReachesOnlyTheNextOne) {
    auto& core = FakeCore::instance();
    initialisedManager().reset();
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("late", 1)})));
    QCoreApplication::sendPostedEvents();

    ProxyManager next{Platform::Scheduler::standard()};
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 2)})));
    ASSERT_TRUE(waitUntil([&] { return next.trafficStore().entries().size() == 1; }));
    EXPECT_EQ(ids(next.trafficStore().entries()), QStringList({"e1"}));
}

TEST(ProxyManagerSnapshots, PushedSnapshotsAreSortedDeduplicatedAndReplaceable) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    QSignalSpy applied(&manager.trafficStore(), &TrafficEntriesStore::entriesChanged);

    const std::string payload = snapshot({entry("e2", 20), entry("e1", 10)});
    ASSERT_TRUE(core.fireTraffic(payload));
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 1; }));
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"e1", "e2"}));
    const double firstAge = manager.secondsSinceLastCallback();
    EXPECT_LT(firstAge, 1e6);

    ASSERT_TRUE(core.fireTraffic(payload));
    settle(manager);
    EXPECT_EQ(applied.count(), 1);

    manager.resetCallbackPayload();
    ASSERT_TRUE(core.fireTraffic(payload));
    ASSERT_TRUE(waitUntil([&] { return applied.count() == 2; }));
}

TEST(ProxyManagerSnapshots, UnreadableOrEmptyPayloadsChangeNothing) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 1)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));

    json bad = entry("e2", 2);
    bad["response"]["status_code"] = 70000;
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 1), bad})));
    ASSERT_TRUE(core.fireTraffic("not json"));
    ASSERT_TRUE(core.fireTraffic(""));
    settle(manager);
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"e1"}));
    EXPECT_EQ(manager.secondsSinceLastCallback() < 1e6, true);
}

TEST(ProxyManagerSnapshots, LocalEntriesSurviveSnapshots) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    manager.feed().replaceEntries({*TrafficEntry::fromJson(entry("e1", 10))});
    manager.insertLocalEntries({*TrafficEntry::fromJson(entry("har-1", 15, 200, "HAR Import")),
                                *TrafficEntry::fromJson(entry("replay-2", 30))});
    ASSERT_EQ(ids(manager.trafficStore().entries()), QStringList({"e1", "har-1", "replay-2"}));

    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e5", 20)})));
    ASSERT_TRUE(waitUntil([&] { return ids(manager.trafficStore().entries()).contains("e5"); }));
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"har-1", "e5", "replay-2"}));

    ASSERT_TRUE(core.fireTraffic("[]"));
    ASSERT_TRUE(waitUntil([&] { return !ids(manager.trafficStore().entries()).contains("e5"); }));
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"har-1", "replay-2"}));
}

// Rows carry no bodies; what a stored row has more of (here a status text the push left blank) is kept,
// taken from the later of two stored rows of one id.
TEST(ProxyManagerSnapshots, MergeKeepsWhatTheStoredRowHadAndPrefersTheLaterDuplicate) {
    TrafficRow first = *TrafficEntry::fromJson(entry("e1", 10));
    first.response->statusText = "first";
    TrafficRow second = first;
    second.response->statusText = "second";
    TrafficRow incoming = *TrafficEntry::fromJson(entry("e1", 10));
    incoming.response->statusText = " ";
    const auto merged = CapturedEntries::mergeSnapshot({incoming}, {first, second});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].response->statusText, QStringLiteral("second"));
    EXPECT_TRUE(merged[0].request.body.isEmpty());
    EXPECT_TRUE(CapturedEntries::mergeSnapshot({incoming}, {}).front().identical(incoming));
}

TEST(ProxyManagerSnapshots, PullAppliesAndForcedPullNeverGoesBackwards) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    core.setReply("ostrevo_get_filtered_traffic", snapshot({entry("e1", 1)}));
    QList<TrafficRow> received;
    bool done = false;
    manager.fetchFilteredTraffic([&](const TrafficEntryList& entries) {
        received = entries;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(received), QStringList({"e1"}));
    EXPECT_EQ(core.outstandingAllocations(), 0u);

    // A later push is applied, then an older pull without force leaves the store as it is.
    core.setHandler("ostrevo_get_filtered_traffic", [&](const FakeCore::Args&) {
        // Push a newer snapshot while the pull is in flight.
        core.fireTraffic(snapshot({entry("e1", 1), entry("e2", 2)}));
        manager.secondsSinceLastCallback();
        return std::optional<std::string>(snapshot({entry("e9", 9)}));
    });
    done = false;
    manager.fetchFilteredTraffic([&](const TrafficEntryList& entries) {
        received = entries;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle(manager);
    EXPECT_TRUE(waitUntil([&] { return ids(manager.trafficStore().entries()).contains("e2"); }));

    // A forced pull is applied whatever came before, and a push after it still applies.
    core.setHandler("ostrevo_get_filtered_traffic", {});
    core.setReply("ostrevo_get_filtered_traffic", snapshot({entry("e7", 7)}));
    done = false;
    manager.fetchFilteredTraffic([&](const TrafficEntryList&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"e7"}));
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e8", 8)})));
    EXPECT_TRUE(waitUntil([&] { return ids(manager.trafficStore().entries()) == QStringList({"e8"}); }));
}

TEST(ProxyManagerSnapshots, FailedPullStillAnswersTheCompletion) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 1)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));

    for (std::optional<std::string> reply : {std::optional<std::string>(), std::optional<std::string>("{oops")}) {
        core.queueReply("ostrevo_get_filtered_traffic", reply);
        QList<TrafficRow> received;
        bool done = false;
        manager.fetchFilteredTraffic([&](const TrafficEntryList& entries) {
            received = entries;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(ids(received), QStringList({"e1"}));
    }
}

TEST(ProxyManagerEntries, ACancelledBreakpointShowsAsTheCoreMarkedIt) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 1, std::nullopt), entry("e2", 2)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 2; }));

    // The core marks the aborted exchange and pushes; an older push without the mark does not undo it.
    json cancelled = entry("e1", 1);
    cancelled["response"]["status_code"] = 999;
    cancelled["response"]["status_text"] = "Breakpoint Cancelled";
    cancelled["breakpoint_user_abort"] = true;
    ASSERT_TRUE(core.fireTraffic(snapshot({cancelled, entry("e2", 2)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries()[0].breakpointUserAbort; }));
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 1, std::nullopt), entry("e2", 2), entry("e3", 3)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 3; }));
    const TrafficRow shown = manager.trafficStore().entries()[0];
    EXPECT_TRUE(shown.breakpointUserAbort);
    ASSERT_TRUE(shown.response.has_value());
    EXPECT_EQ(shown.response->statusCode, 999);
    EXPECT_EQ(shown.response->statusText, "Breakpoint Cancelled");
}

TEST(ProxyManagerEntries, ClearTrafficEmptiesTheStoreAndAcceptsTheSamePayloadAgain) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    const std::string payload = snapshot({entry("e1", 1)});
    ASSERT_TRUE(core.fireTraffic(payload));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));
    manager.clearTraffic();
    EXPECT_TRUE(manager.trafficStore().entries().isEmpty());
    EXPECT_EQ(core.callCount("ostrevo_clear_traffic"), 1u);
    ASSERT_TRUE(core.fireTraffic(payload));
    EXPECT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));
}

TEST(ProxyManagerAuxiliary, ThrottlingClampsAndVpnAndDecodedBody) {
    auto& core = FakeCore::instance();
    core.setNumber("ostrevo_get_network_latency_ms", 70000);
    core.setNumber("ostrevo_get_packet_loss_percent", UINT64_MAX);
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(waitUntil([&] { return manager.simulatedPacketLossPercent() == 100; }));
    EXPECT_EQ(manager.simulatedNetworkLatencyMs(), 60000);

    manager.setSimulatedLatency(-5);
    EXPECT_EQ(manager.simulatedNetworkLatencyMs(), 0);
    EXPECT_EQ(core.callsTo("ostrevo_set_network_latency_ms").back().args[0], std::optional<std::string>("0"));
    manager.setSimulatedLatency(90000);
    EXPECT_EQ(manager.simulatedNetworkLatencyMs(), 60000);
    EXPECT_EQ(core.callsTo("ostrevo_set_network_latency_ms").back().args[0], std::optional<std::string>("60000"));
    manager.setSimulatedPacketLoss(150);
    EXPECT_EQ(manager.simulatedPacketLossPercent(), 100);
    EXPECT_EQ(core.callsTo("ostrevo_set_packet_loss_percent").back().args[0], std::optional<std::string>("100"));

    core.queueReply("ostrevo_check_vpn", "{\"is_active\":true}");
    manager.checkVPN();
    ASSERT_TRUE(waitUntil([&] { return manager.vpnStatus().has_value(); }));
    EXPECT_TRUE(manager.vpnStatus()->isActive);
    EXPECT_FALSE(manager.vpnStatus()->vpnType.has_value());

    EXPECT_TRUE(waitUntil([&] { return core.outstandingAllocations() == 0; }));
}

TEST(ProxyManagerSnapshots, ABurstDuringASlowDecodeKeepsOnlyTheNewestPayload) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    // A pull that holds the decode queue until released stands in for a slow decode.
    HeldTrafficRead held;
    manager.fetchFilteredTraffic();
    ASSERT_TRUE(held.waitUntilHeld());

    QList<qsizetype> shown;
    QObject::connect(&manager.trafficStore(), &TrafficEntriesStore::entriesChanged,
                     [&](const TrafficEntryList& entries) { shown.append(entries.size()); });
    json list = json::array();
    for (int i = 1; i <= 30; ++i) {
        list.push_back(entry("e" + std::to_string(i), static_cast<uint64_t>(i)));
        ASSERT_TRUE(core.fireTraffic(list.dump()));
    }
    held.release();
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 30; }));
    settle(manager);
    // The pull's empty list, then the last push: none of the 29 payloads in between was decoded or shown.
    for (const qsizetype size : shown) {
        EXPECT_TRUE(size == 0 || size == 30) << size;
    }
    EXPECT_LE(shown.size(), 2);
}

TEST(ProxyManagerSnapshots, ALocalEntryAddedAfterASnapshotWasMergedIsKept) {
    auto& core = FakeCore::instance();
    auto made = initialisedManager();
    auto& manager = *made;
    ASSERT_TRUE(core.fireTraffic(snapshot({entry("e1", 10)})));
    ASSERT_TRUE(waitUntil([&] { return manager.trafficStore().entries().size() == 1; }));

    // The first pull is merged off the main thread against [e1]; the second one, answering nothing, marks
    // the moment the first has been handed to the main thread.
    std::atomic<int> pulls{0};
    core.setHandler("ostrevo_get_filtered_traffic", [&](const FakeCore::Args&) {
        if (pulls.fetch_add(1) == 0) {
            return std::optional<std::string>(snapshot({entry("e1", 10), entry("e2", 20)}));
        }
        return std::optional<std::string>();
    });
    bool done = false;
    manager.fetchFilteredTraffic([&](const TrafficEntryList&) { done = true; });
    manager.fetchFilteredTraffic();
    // Without running the main thread's events, so the merged list waits there.
    while (pulls.load() < 2) {
        std::this_thread::yield();
    }
    manager.insertLocalEntries({*TrafficEntry::fromJson(entry("har-1", 15, 200, "HAR Import"))});
    ASSERT_EQ(ids(manager.trafficStore().entries()), QStringList({"e1", "har-1"}));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(ids(manager.trafficStore().entries()), QStringList({"e1", "har-1", "e2"}));
}

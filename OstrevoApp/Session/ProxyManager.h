#pragma once

#include "CoreClient/ProxyServiceTypes.h"
#include "Platform/Scheduler.h"
#include "Traffic/TrafficEntriesStore.h"
#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficFeed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Drives the core library: initialisation, start and stop, throttling and the VPN check; the traffic it
// captures reaches the app through its feed. Published state lives on the main thread. The rule services
// follow coreInitialised/started/stopped; the application wires them, this class knows none. The core's
// traffic callback carries no context: it reaches the manager made last, until that one is destroyed.
class ProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString caCertificate READ caCertificateText NOTIFY caCertificateChanged)
    Q_PROPERTY(qint64 simulatedNetworkLatencyMs READ simulatedNetworkLatencyMs NOTIFY simulatedNetworkLatencyMsChanged)
    Q_PROPERTY(qint64 simulatedPacketLossPercent READ simulatedPacketLossPercent NOTIFY simulatedPacketLossPercentChanged)

public:
    using EntriesCompletion = TrafficFeed::EntriesCompletion;

    // Its timers run on scheduler, until initialise hands it another.
    explicit ProxyManager(Platform::Scheduler& scheduler);
    ~ProxyManager() override;

    // Hands the core its paths and port and registers the traffic callback; once, before the first start.
    // The CA certificate is then read in scheduler's background; its timers confirm each start and run the
    // periodic check.
    void initialise(Platform::Scheduler& scheduler);

    static constexpr double updateInterval = 30.0;

    // Published state (main thread).
    bool isRunning() const { return isRunning_; }
    bool isStarting() const { return isStarting_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    const std::optional<QString>& caCertificate() const { return caCertificate_; }
    QString caCertificateText() const { return caCertificate_.value_or(QString()); }
    const std::optional<VpnStatus>& vpnStatus() const { return vpnStatus_; }
    qint64 simulatedNetworkLatencyMs() const { return simulatedNetworkLatencyMs_; }
    qint64 simulatedPacketLossPercent() const { return simulatedPacketLossPercent_; }
    TrafficFeed& feed() { return *feed_; }
    TrafficEntriesStore& trafficStore() { return feed_->store(); }
    bool hasUpdateTimer() const { return updateTick_ != nullptr; }
    // The port the core listens on (or will): what the desktop and devices are pointed at.
    quint16 listeningPort() const;

    // Session.
    void startProxy();
    void stopProxy();
    void loadCACertificate();
    // Every updateInterval while running, and once at once: the feed's cheap check of the pushes' numbers,
    // which reads the whole list only when one was missed.
    void startUpdateTimer();
    void syncIfStale();
    double secondsSinceLastCallback();

    // Traffic, through the feed.
    void fetchFilteredTraffic(EntriesCompletion completion = {}) { feed_->fetch(std::move(completion)); }
    void resetCallbackPayload() { feed_->forgetLastPayload(); }
    std::optional<TrafficRow> storedRow(const QString& id) const { return feed_->storedRow(id); }
    std::optional<TrafficEntry> localEntry(const QString& id) const { return feed_->localEntry(id); }
    void clearTraffic() { feed_->clear(); }
    // Entry points of the core's traffic callback (any thread).
    void handleTrafficPayload(QByteArray payload) { feed_->handlePayload(std::move(payload)); }
    void handleTrafficBytes(const char* bytes, qsizetype length) { feed_->handleBytes(bytes, length); }

    // Auxiliary services.
    void checkVPN();
    void refreshThrottling();
    void setSimulatedLatency(qint64 milliseconds);
    void setSimulatedPacketLoss(qint64 percent);
    // The most the core's body file may hold, as the user chose it (bytes); 0: the core's default, the
    // smaller of 20 GB and a quarter of the free space of the data folder's disk when capture starts.
    quint64 bodyFileLimit() const { return bodyFileLimit_; }
    void setBodyFileLimit(quint64 bytes);
    // Once the body file reached its limit: what the core said of it, until dismissed (main thread).
    const std::optional<QString>& bodyFileNotice() const { return bodyFileNotice_; }
    void dismissBodyFileNotice();

    // Adds entries made here (HAR import, replay) to the list shown; any thread, applied on the main thread.
    void insertLocalEntries(QList<TrafficEntry> entries) { feed_->insertLocalEntries(std::move(entries)); }
    // True once the core was initialised; coreInitialised() was emitted then.
    bool isCoreInitialised() const { return isCoreInitialised_; }

signals:
    void isRunningChanged(bool running);
    void errorMessageChanged();
    void caCertificateChanged();
    void vpnStatusChanged();
    void simulatedNetworkLatencyMsChanged(qint64 value);
    void simulatedPacketLossPercentChanged(qint64 value);
    void trafficUpdateChanged();
    void bodyFileNoticeChanged();
    void bodyFileLimitChanged(quint64 bytes);
    // The core answered ostrevo_init (main thread, once).
    void coreInitialised();
    // The start was confirmed: the core listens and the rules can be handed to it.
    void started();
    void stopped();

private:
    void confirmStart(std::shared_ptr<std::atomic<bool>> cancelled);
    void scheduleTick();
    void stopUpdateTimer();
    Platform::Scheduler& scheduler();
    void setErrorMessage(std::optional<QString> message);
    void setRunning(bool running);
    // While capturing, at each tick: asks the core off the main thread whether its body file reached its
    // limit; one question at a time, at most one a second. After new traffic the feed asks on its own turn.
    void checkBodyFileNotice();
    void showBodyFileNotice(const std::optional<QString>& notice);

    // Main thread.
    TrafficFeed* feed_ = nullptr;
    bool isRunning_ = false;
    bool isStarting_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> caCertificate_;
    std::optional<VpnStatus> vpnStatus_;
    qint64 simulatedNetworkLatencyMs_ = 0;
    qint64 simulatedPacketLossPercent_ = 0;
    Platform::Scheduler* scheduler_ = nullptr;
    std::shared_ptr<Platform::Scheduler::Task> updateTick_;
    std::shared_ptr<std::atomic<bool>> pendingStartConfirm_;
    quint64 bodyFileLimit_ = 0;
    std::optional<QString> bodyFileNotice_;
    // Cleared by the worker that asked.
    std::shared_ptr<std::atomic<bool>> bodyFileCheckRunning_ = std::make_shared<std::atomic<bool>>(false);
    std::optional<quint64> lastBodyFileCheckMs_;
    bool isCoreInitialised_ = false;
    bool initialiseCalled_ = false;

};

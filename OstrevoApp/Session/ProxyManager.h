#pragma once

#include "Platform/SerialQueue.h"
#include "CoreClient/ProxyServiceTypes.h"
#include "Session/PendingPayloadSlot.h"
#include "Traffic/TrafficEntriesStore.h"
#include "Traffic/TrafficEntry.h"
#include "Traffic/TrafficSnapshotDecoder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Owns the core library for the whole process: initialisation, start and stop, traffic snapshots,
// single-entry reads, throttling and the VPN check. Published state lives on the main thread. The rule
// services follow coreInitialised/started/stopped; the application wires them, this class knows none.
class ProxyManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString caCertificate READ caCertificateText NOTIFY caCertificateChanged)
    Q_PROPERTY(qint64 simulatedNetworkLatencyMs READ simulatedNetworkLatencyMs NOTIFY simulatedNetworkLatencyMsChanged)
    Q_PROPERTY(qint64 simulatedPacketLossPercent READ simulatedPacketLossPercent NOTIFY simulatedPacketLossPercentChanged)

public:
    using EntriesCompletion = std::function<void(const QList<TrafficEntry>&)>;

    static ProxyManager& shared();
    // True once shared() has been created; lets shutdown paths avoid creating it.
    static bool hasShared();
    ~ProxyManager() override;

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
    const std::optional<TrafficUpdate>& trafficUpdate() const { return trafficUpdate_; }
    TrafficEntriesStore& trafficStore() { return *trafficStore_; }
    bool hasUpdateTimer() const { return updateTimer_ != nullptr; }
    QString appSupportDirectory() const { return appSupportDirectory_; }

    // Session.
    void startProxy();
    void stopProxy();
    void loadCACertificate();
    void startUpdateTimer();
    void syncIfStale();
    double secondsSinceLastCallback();

    // Snapshot pipeline.
    void fetchFilteredTraffic(EntriesCompletion completion = {}, bool force = false);
    void resetCallbackPayload();
    std::optional<TrafficEntry> storedEntry(const QString& id) const;
    std::optional<TrafficEntry> entryFromCore(const QString& id) const;
    void markBreakpointCancelled(const QString& id);
    void clearTraffic();
    static QList<TrafficEntry> mergeSnapshot(const QList<TrafficEntry>& incoming, const QList<TrafficEntry>& stored);
    static bool isLocalEntry(const TrafficEntry& entry);
    // Entry point of the core's traffic callback (any thread): leaves the payload in the pending slot, where
    // a newer one replaces it, and schedules one decode for it.
    void handleTrafficPayload(QByteArray payload);
    // The same for bytes the core owns: copied into a reused buffer.
    void handleTrafficBytes(const char* bytes, qsizetype length);

    // Auxiliary services.
    void checkVPN();
    void refreshThrottling();
    void setSimulatedLatency(qint64 milliseconds);
    void setSimulatedPacketLoss(qint64 percent);
    std::optional<DecodedBody> decodeEntryBody(const QString& id) const;

    // Adds entries made here (HAR import, replay) to the store; any thread, applied on the main thread.
    void insertLocalEntries(QList<TrafficEntry> entries);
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
    // The core answered ostrevo_init (main thread, once).
    void coreInitialised();
    // The start was confirmed: the core listens and the rules can be handed to it.
    void started();
    void stopped();

protected:
    ProxyManager();

private:
    void initialise();
    void confirmStart(std::shared_ptr<std::atomic<bool>> cancelled);
    // A decoded list, merged off the main thread against base (the store's list at that moment).
    struct MergedSnapshot {
        qint64 generation = 0;
        QList<TrafficEntry> entries;
        QList<TrafficEntry> base;
        QList<TrafficEntry> merged;
    };
    void decodePendingPayload();
    void scheduleDecode();
    std::optional<QList<TrafficEntry>> decodeSnapshot(const QByteArray& payload);
    MergedSnapshot mergeOffMain(qint64 generation, QList<TrafficEntry> entries);
    void deliverSnapshot(MergedSnapshot snapshot);
    void applyReadySnapshot();
    void applySnapshot(MergedSnapshot snapshot);
    // Merges again, off the main thread, a snapshot whose base the store no longer holds.
    void remerge(MergedSnapshot snapshot);
    QList<TrafficEntry> mergedWithStore(MergedSnapshot& snapshot) const;
    void applyStoredEntries(QList<TrafficEntry> entries);
    void setErrorMessage(std::optional<QString> message);
    void setRunning(bool running);

    // Main thread.
    TrafficEntriesStore* trafficStore_ = nullptr;
    bool isRunning_ = false;
    bool isStarting_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> caCertificate_;
    std::optional<VpnStatus> vpnStatus_;
    qint64 simulatedNetworkLatencyMs_ = 0;
    qint64 simulatedPacketLossPercent_ = 0;
    std::optional<TrafficUpdate> trafficUpdate_;
    QTimer* updateTimer_ = nullptr;
    std::shared_ptr<std::atomic<bool>> pendingStartConfirm_;
    qint64 lastAppliedTrafficGeneration_ = -1;
    QString appSupportDirectory_;
    bool isCoreInitialised_ = false;

    // Owned by updateQueue_.
    double lastCallbackTimestamp_ = 0;
    qint64 trafficGeneration_ = 0;
    std::optional<QByteArray> lastTrafficCallbackPayload_;

    // The newest pushed payload not yet taken by the decode queue.
    PendingPayloadSlot pendingPayload_;
    // Owned by trafficSnapshotQueue_.
    TrafficSnapshotDecoder decoder_;
    // The store's list as last published, for merging off the main thread.
    mutable std::mutex storeMirrorMutex_;
    QList<TrafficEntry> storeMirror_;
    // The newest merged snapshot waiting for the main thread; one at most.
    std::mutex readyMutex_;
    std::optional<MergedSnapshot> ready_;

    // Serial queues; shared so blocks still queued can keep them alive.
    std::shared_ptr<Platform::SerialQueue> updateQueue_;
    std::shared_ptr<Platform::SerialQueue> trafficSnapshotQueue_;

};

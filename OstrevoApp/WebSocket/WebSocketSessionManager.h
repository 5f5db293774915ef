#pragma once

#include "WebSocket/WsSessionSnapshot.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace Platform {
class Scheduler;
}

// The one frame poller of the process: keeps the snapshot of one WebSocket exchange current while a frame
// list is on screen. Its state lives on the main thread; the core call and the read run off it.
class WebSocketSessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)

public:
    explicit WebSocketSessionManager(Platform::Scheduler& scheduler, QObject* parent = nullptr);

    const std::optional<WsSessionSnapshot>& session() const { return session_; }
    bool isPolling() const { return isPolling_; }
    const std::optional<QString>& currentEntryId() const { return currentEntryId_; }

    void startPolling(const QString& entryId);
    void stopPolling();

    // One poll step: asks the core for the entry's frames and reads the reply, sharing the payloads of the
    // previous frames; runs on any thread.
    static std::optional<WsSessionSnapshot> fetchSnapshot(const QByteArray& entryId,
                                                          const QList<WsFrame>& previous = {});

signals:
    // Emitted on every assignment, also when nothing changed.
    void sessionChanged();
    void isPollingChanged();

private:
    void pollOnce(std::uint64_t generation, const QString& entryId);
    void apply(std::uint64_t generation, const QString& entryId, std::optional<WsSessionSnapshot> read);
    void setSession(std::optional<WsSessionSnapshot> session);
    void setPolling(bool polling);

    Platform::Scheduler& scheduler_;
    std::optional<WsSessionSnapshot> session_;
    bool isPolling_ = false;
    std::optional<QString> currentEntryId_;
    // Each start makes a new loop; a step of an older loop sees it is stale and ends without a trace.
    std::uint64_t generation_ = 0;
    std::int64_t misses_ = 0;
};

#include "WebSocket/WebSocketSessionManager.h"

#include "Platform/Scheduler.h"

#include "ostrevo_core.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kOpenPauseMs = 500;
constexpr int kClosedPauseMs = 3000;
constexpr int kMissBaseMs = 250;

} // namespace

WebSocketSessionManager::WebSocketSessionManager(Platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

void WebSocketSessionManager::startPolling(const QString& entryId) {
    if (currentEntryId_ == entryId && isPolling_)
        return;
    stopPolling();
    setSession(std::nullopt);
    currentEntryId_ = entryId;
    setPolling(true);
    misses_ = 0;
    const auto generation = ++generation_;
    // The first call comes at once, not after a pause.
    pollOnce(generation, entryId);
}

void WebSocketSessionManager::stopPolling() {
    ++generation_; // cancels the running loop's next step
    setPolling(false);
}

std::optional<WsSessionSnapshot> WebSocketSessionManager::fetchSnapshot(const QByteArray& entryId,
                                                                        const QList<WsFrame>& previous) {
    struct Reply {
        char* text;
        ~Reply() { ostrevo_free_string(text); } // once, whether it reads or not
    } reply{ostrevo_get_ws_frames(entryId.constData())};
    if (!reply.text)
        return std::nullopt;
    // Read in place: a reply of thousands of frames is megabytes, and copies of it cost more than the read.
    const auto raw = QByteArray::fromRawData(reply.text, static_cast<qsizetype>(std::strlen(reply.text)));
    auto read = WsSessionSnapshot::read(raw, previous);
    if (!read) {
        // As any reply text of the core, invalid UTF-8 reads as U+FFFD.
        const QByteArray repaired = QString::fromUtf8(raw).toUtf8();
        if (repaired != raw)
            read = WsSessionSnapshot::read(repaired, previous);
    }
    return read;
}

void WebSocketSessionManager::pollOnce(std::uint64_t generation, const QString& entryId) {
    if (generation != generation_)
        return;
    // A large snapshot takes tens of milliseconds to make and read, so both happen off the main thread; the
    // result is applied only if this loop is still the current one.
    auto read = std::make_shared<std::optional<WsSessionSnapshot>>();
    scheduler_.background(
        this,
        // The frames are shared with the published snapshot, not copied; neither side changes them.
        [read, id = entryId.toUtf8(), previous = session_ ? session_->frames : QList<WsFrame>()] {
            *read = fetchSnapshot(id, previous);
        },
        [this, read, generation, entryId] { apply(generation, entryId, std::move(*read)); });
}

void WebSocketSessionManager::apply(std::uint64_t generation, const QString& entryId,
                                    std::optional<WsSessionSnapshot> read) {
    if (generation != generation_)
        return; // stopped or restarted while the call ran
    int pause = 0;
    if (read) {
        pause = read->closedAtMs ? kClosedPauseMs : kOpenPauseMs;
        misses_ = 0;
        setSession(std::move(read));
    } else {
        ++misses_;
        pause = kMissBaseMs << std::min<std::int64_t>(misses_, 3);
    }
    if (generation != generation_)
        return; // an observer stopped or restarted polling
    scheduler_.after(pause, this, [this, generation, entryId] { pollOnce(generation, entryId); });
}

void WebSocketSessionManager::setSession(std::optional<WsSessionSnapshot> session) {
    session_ = std::move(session);
    emit sessionChanged();
}

void WebSocketSessionManager::setPolling(bool polling) {
    isPolling_ = polling;
    emit isPollingChanged();
}

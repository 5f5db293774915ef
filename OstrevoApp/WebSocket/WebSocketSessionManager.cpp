#include "WebSocket/WebSocketSessionManager.h"

#include "CoreClient/CoreString.h"
#include "WebSocket/FramePollScheduler.h"

#include "ostrevo_core.h"

#include <algorithm>

namespace {

constexpr int kOpenPauseMs = 500;
constexpr int kClosedPauseMs = 3000;
constexpr int kMissBaseMs = 250;

} // namespace

WebSocketSessionManager& WebSocketSessionManager::shared() {
    // Kept until exit.
    static auto* manager = new WebSocketSessionManager(FramePollScheduler::standard());
    return *manager;
}

WebSocketSessionManager::WebSocketSessionManager(FramePollScheduler& scheduler, QObject* parent)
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

void WebSocketSessionManager::pollOnce(std::uint64_t generation, const QString& entryId) {
    if (generation != generation_)
        return;
    // A large snapshot takes tens of milliseconds to make and read, so both happen off the main thread; the
    // result is applied only if this loop is still the current one.
    auto read = std::make_shared<std::optional<WsSessionSnapshot>>();
    scheduler_.background(
        this,
        [read, id = entryId.toUtf8()] {
            // Copied as text (invalid bytes become U+FFFD) and released once, whether it reads or not.
            if (auto text = takeCoreText(ostrevo_get_ws_frames(id.constData())))
                *read = WsSessionSnapshot::read(text->toUtf8());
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

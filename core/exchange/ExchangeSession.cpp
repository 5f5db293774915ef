#include "exchange/ExchangeSession.h"

#include "engine/EngineState.h"
#include "engine/Log.h"
#include "engine/ProxyServices.h"
#include "net/ClientConnection.h"
#include "upstream/Upstream.h"

namespace ostrevo::core {

ExchangeSession::ExchangeSession(std::shared_ptr<ProxyServices> services,
                                 std::shared_ptr<ClientConnection> connection)
    : services_(std::move(services)), connection_(std::move(connection)) {}

ExchangeSession::~ExchangeSession() = default;

bool ExchangeSession::mayReach(const Upstream& origin, bool routedByTheUser) {
    if (peerOnThisComputer_ || routedByTheUser || !origin.reachesLoopback)
        return true;
    if (services_->firstLoopbackRefusal(peer_))
        log::info("Proxy", "refused " + peer_ +
                               " a loopback address of this computer (other devices may not reach them)");
    return false;
}

void ExchangeSession::publish(EntryRecord& rec, bool& inserted) {
    // Under the slot's lock, so a name arriving now either is in this version or patches it afterwards.
    std::lock_guard lock(app_->mutex);
    if (!rec.appName && app_->name)
        rec.appName = app_->name;
    auto v = makeVersion(rec);
    auto& store = services_->state.store;
    if (!inserted) {
        store.insert(std::move(v));
        inserted = true;
        if (!app_->done)
            app_->waiting.push_back(rec.seq);
    } else {
        store.update(std::move(v));
    }
}

void ExchangeSession::recordFailure(EntryRecord& rec, bool& inserted, int status, std::string_view text,
                                    std::chrono::steady_clock::time_point started) {
    if (!rec.response) {
        RecordedResponse res;
        res.statusCode = connection_->stopped ? 0 : status;
        res.statusText = connection_->stopped ? "Proxy stopped" : std::string(text);
        res.timestamp = nowMs();
        res.body = std::make_shared<const std::string>();
        rec.response = std::move(res);
    }
    rec.durationMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    publish(rec, inserted);
}

bool ExchangeSession::finishAborted(EntryRecord& rec, bool& inserted,
                                    std::chrono::steady_clock::time_point started) {
    static constexpr std::string_view kClientLeftSuffix = " (client closed the connection)";
    if (connection_->stopped) {
        rec.response->statusCode = 0;
        rec.response->statusText = "Proxy stopped";
    } else {
        rec.response->statusText += kClientLeftSuffix;
    }
    rec.durationMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    publish(rec, inserted);
    return false;
}

} // namespace ostrevo::core

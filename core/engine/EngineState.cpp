#include "engine/EngineState.h"

#include "base/Limits.h"
#include "exchange/ProxyServices.h"
#include "server/ProxyServer.h"

#include "breakpoints/PausedExchanges.h"

#include <boost/asio/post.hpp>

#include <pthread.h>

#include <cstdlib>
#include <latch>
#include <memory>

namespace ostrevo::core {

BlockingPool::BlockingPool(std::size_t threads, const char* name) : boost::asio::thread_pool(threads) {
    // Named, or they would carry the name of whichever thread called init. Each waits until all have named
    // themselves, so every thread takes one of these.
    // Shared: a thread may still be leaving its wait when this one has gone on.
    auto named = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
    for (std::size_t i = 0; i < threads; ++i)
        boost::asio::post(*this, [named, name] {
            ::pthread_setname_np(::pthread_self(), name);
            named->arrive_and_wait();
        });
    named->wait();
}

EngineState::EngineState(EngineConfig cfg)
    : config(std::move(cfg)), rules(std::make_unique<RuleSets>()), store([this] {
          // The recorder's own changes are handed on once its turn ends (afterBatch below).
          if (notifier)
              notifier->markTrafficDirty(!Recorder::onRecorderThread());
      }) {
    notifier = std::make_unique<Notifier>(
        [this] { return pushTraffic(); }, limits::kPushInterval, std::function<void()>{},
        Notifier::Hold{
            [this] { return trafficCallback.load() != nullptr && pushes.onlyUnfinishedDue(store); },
            limits::kUnfinishedPushHold});
    paused = std::make_unique<PausedExchanges>(
        [this](std::function<void()> task) { notifier->post(std::move(task)); }, store,
        rules->activeBreakpoints, rules->breakpointHit);
}

EngineState::~EngineState() {
    // Hook waits resume on the I/O contexts: they end before the contexts do.
    hooks.stop();
    if (server)
        server->stop();
    for (auto& context : io)
        context->stop();
    for (auto& t : ioThreads)
        if (t.joinable())
            t.join();
    for (auto* p : {pool.get(), names.get()}) {
        if (p) {
            p->stop();
            p->join();
        }
    }
    // Destroy suspended exchanges while every context and the state they refer to still exist.
    for (auto& context : io)
        context->shutdown();
    for (auto* p : {pool.get(), names.get()})
        if (p)
            p->shutdown();
    // The listener's acceptor and pooled sockets need their contexts' services to close.
    server.reset();
    io.clear();
    pool.reset();
    names.reset();
    // Entries handed over last are stored while the notifier still takes the change.
    recorder.stop();
    paused.reset();
    notifier.reset();
}

std::shared_ptr<const FilterState> EngineState::currentFilter() const {
    std::lock_guard lock(filterMutex);
    return filter;
}

ProxySources EngineState::proxySources() {
    std::vector<boost::asio::io_context*> contexts;
    for (auto& context : io)
        contexts.push_back(context.get());
    return ProxySources{recorder,
                        rules->compiled,
                        webSocketFrames,
                        upstream,
                        ca,
                        mitm,
                        *paused,
                        hooks,
                        pool->get_executor(),
                        std::move(contexts),
                        config.peerAddressOverride,
                        names->get_executor()};
}

std::filesystem::path EngineState::resolveDataDir() const {
    {
        std::lock_guard lock(pathMutex);
        if (!dataDir.empty())
            return dataDir;
    }
    if (!config.dataDir.empty())
        return config.dataDir;
    if (const char* d = std::getenv("OSTREVO_DATA_DIR"); d && *d)
        return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::filesystem::path(x) / "Ostrevo";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "Ostrevo";
}

bool EngineState::pushTraffic() {
    auto callback = trafficCallback.load();
    const std::string payload = pushes.next(store, currentFilter(), callback != nullptr);
    if (!payload.empty()) {
        callback(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        pushes.markDelivered();
    }
    return pushes.lastWasWholeList();
}

} // namespace ostrevo::core

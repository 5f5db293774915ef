#include "engine/Engine.h"

#include "base/Limits.h"
#include "base/Log.h"
#include "base/StreamDeadlines.h"
#include "engine/EngineState.h"
#include "exchange/ProxyServices.h"
#include "executor/RequestExecutor.h"
#include "rules/RuleJson.h"
#include "server/ProxyServer.h"

#include "breakpoints/PausedExchanges.h"
#include "tls/AtomicFile.h"
#include "tls/CertificateAuthority.h"
#include "tls/UpstreamTls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ostrevo::core {

namespace asio = boost::asio;

namespace {

// Kept the reactor's earliest timer: every socket operation's timeout (15 s and more) then joins the timer
// queue without re-programming the timerfd, a system call per operation otherwise (four per exchange).
constexpr std::chrono::seconds kStandingTimerPeriod{10};

void holdEarliestTimer(asio::steady_timer& timer) {
    timer.expires_after(kStandingTimerPeriod);
    timer.async_wait([&timer](const boost::system::error_code& ec) {
        if (!ec)
            holdEarliestTimer(timer);
    });
}

// One I/O thread per CPU the process may run on (taskset, cgroup cpusets), up to four: more threads than
// those CPUs only take turns on them, a switch each time a connection's work moves between them.
unsigned ioThreadCount() {
    unsigned cpus = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (cpus == 0)
        cpus = std::thread::hardware_concurrency();
    return std::clamp(cpus, 1u, 4u);
}

} // namespace

Engine::Engine(EngineConfig config) : state_(std::make_shared<EngineState>(std::move(config))) {}

Engine::~Engine() = default;

std::int32_t Engine::setMitmRulesPath(const char* path) {
    if (!path || !*path)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    const std::filesystem::path p(path);
    {
        std::lock_guard lock(state_->pathMutex);
        state_->dataDir = p.parent_path();
    }
    if (!p.parent_path().empty())
        createDataDirectory(p.parent_path());
    return state_->mitm.setPath(path);
}

std::int32_t Engine::init(std::uint16_t port) {
    auto& s = *state_;
    std::unique_lock lock(s.lifecycleMutex);
    if (s.initialized)
        return OSTREVO_OK;
    if (port == 0 && !s.config.portOverride)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    s.requestedPort = port;
    // A body file a crashed run left behind holds nothing this run can show.
    BodySpill::removeLeftover(s.resolveDataDir());

    s.pool = std::make_unique<BlockingPool>(4, "ostrevo-pool");
    const unsigned threads = ioThreadCount();
    s.names = std::make_unique<BlockingPool>(1, "ostrevo-names");
    for (unsigned i = 0; i < threads; ++i) {
        s.io.push_back(std::make_unique<IoContext>());
        auto* io = s.io.back().get();
        s.ioThreads.emplace_back([io] {
            ::pthread_setname_np(::pthread_self(), "ostrevo-io");
            auto guard = asio::make_work_guard(*io);
            asio::steady_timer standing(*io);
            holdEarliestTimer(standing);
            StreamDeadlines::serveThisThread(&asio::use_service<StreamDeadlines>(*io));
            for (;;) {
                try {
                    io->run();
                    break;
                } catch (const std::exception& e) {
                    log::info("Proxy", std::string("I/O thread caught: ") + e.what());
                }
            }
            StreamDeadlines::serveThisThread(nullptr);
        });
    }
    {
        std::lock_guard tlsLock(s.upstreamTlsMutex);
        s.extraCaFile = extraCaFileFromEnvironment();
        s.upstream.setTls(makeUpstreamClientContext(s.config.extraCaPem + s.userTrustPem, s.extraCaFile));
        if (!s.upstream.tls())
            log::info("TLS", "no upstream TLS context could be made; HTTPS origins will fail");
    }
    s.initialized = true;
    s.reportedPort = s.config.portOverride.value_or(port);
    lock.unlock();

    const auto dir = s.resolveDataDir();
    std::string error;
    std::shared_ptr<CertificateAuthority> ca;
    if (createDataDirectory(dir, &error))
        ca = CertificateAuthority::loadOrCreate(dir, &error);
    lock.lock();
    s.ca.set(ca);
    if (!ca) {
        log::info("TLS", "certificate authority unavailable in " + dir.string() + ": " + error);
        return OSTREVO_ERR_TLS;
    }
    return OSTREVO_OK;
}

std::int32_t Engine::start() {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleMutex);
    if (!s.initialized)
        return OSTREVO_ERR_NOT_INITIALIZED;
    if (s.server && s.server->running())
        return OSTREVO_OK;
    s.startError.reset();
    s.paused->reopen();
    // The default limit follows the disk as it is when capture starts.
    s.spill.setFileLimit(s.bodyFileLimit.value_or(BodySpill::defaultFileLimit(s.resolveDataDir())));
    if (!s.server)
        s.server = std::make_unique<ProxyServer>(s.proxySources());
    const std::uint16_t port = s.config.portOverride.value_or(s.requestedPort);
    if (auto error = s.server->listen(s.config.bindAddress, port)) {
        s.startError = *error;
        log::info("Proxy", *error);
        return OSTREVO_OK;
    }
    s.boundPort = s.server->boundPort();
    log::info("Proxy", "listening on port " + std::to_string(s.boundPort.load()));
    return OSTREVO_OK;
}

std::int32_t Engine::stop() {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleMutex);
    if (s.server)
        s.server->stop();
    // No client may hang on a pause, nor a pause start, once stopped.
    s.paused->stopAll();
    s.hooks.stop();
    s.webSocketFrames.closeAll(nowMs());
    // The app stops the engine when it quits: the body file's name goes then, its bytes when released.
    s.spill.removeFile();
    s.boundPort = 0;
    return OSTREVO_OK;
}

std::optional<std::string> Engine::startError() const {
    std::lock_guard lock(state_->lifecycleMutex);
    return state_->startError;
}

std::uint16_t Engine::port() const {
    // Called on every redraw: atomics only.
    auto& s = *state_;
    if (s.config.portOverride && *s.config.portOverride == 0)
        return s.boundPort.load();
    return s.reportedPort.load();
}

void Engine::setTrafficCallback(ostrevo_traffic_callback callback) {
    // Set before the callback is: its first push is the whole list.
    state_->pushes.wholeListNext();
    state_->trafficCallback.store(callback);
    if (callback)
        state_->notifier->markTrafficDirty();
}

std::uint64_t Engine::lastPushNumber() const {
    return state_->pushes.lastDelivered();
}

std::string Engine::filteredTraffic(std::size_t prefixBytes) const {
    state_->recorder.flush();
    return state_->store.buildSnapshot(*state_->currentFilter(), prefixBytes);
}

std::uint8_t* Engine::filteredTrafficBuffer(bool rows, std::vector<std::uint64_t> heldKeys,
                                            std::uint64_t* pushNumber) const {
    std::size_t size = 0;
    state_->recorder.flush();
    // Held for the whole build: a filter set meanwhile replaces, and would free, the one read here.
    const std::shared_ptr<const FilterState> held = state_->currentFilter();
    if (pushNumber)
        *pushNumber = state_->pushes.readFrom(held);
    const FilterState& filter = *held;
    std::sort(heldKeys.begin(), heldKeys.end());
    char* out = rows ? state_->store.buildRowsMalloc(filter, heldKeys, 4, &size)
                     : state_->store.buildSnapshotMalloc(filter, 4, &size);
    if (out && size - 4 > std::numeric_limits<std::uint32_t>::max()) {
        std::free(out); // its length would not fit the count
        out = nullptr;
    }
    if (!out) {
        if (pushNumber)
            state_->pushes.wholeListNext(); // the listener read nothing: the next push holds the list
        return nullptr;
    }
    const auto length = static_cast<std::uint32_t>(size - 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return reinterpret_cast<std::uint8_t*>(out);
}

std::optional<std::string> Engine::entryJson(std::string_view id) const {
    state_->recorder.flush();
    auto entry = state_->store.find(id);
    if (!entry)
        return std::nullopt;
    return entry->fullJson();
}

std::optional<std::string> Engine::webSocketFrames(std::string_view id) const {
    return state_->webSocketFrames.snapshotJson(id);
}

std::int32_t Engine::clearTraffic() {
    // Paused entries stay: their editor is still open in the app. Entries handed over before the clear go
    // with it, so later changes of theirs find nothing to replace.
    state_->recorder.flush();
    auto dropped =
        std::make_shared<TrafficStore::Entries>(state_->store.clear(state_->paused->pausedEntries()));
    std::vector<std::uint64_t> droppedSeqs;
    for (const auto& entry : *dropped)
        droppedSeqs.push_back(entry->seq);
    state_->webSocketFrames.drop(droppedSeqs);
    state_->spill.restart();
    BlockingPool* pool = nullptr;
    {
        std::lock_guard lock(state_->lifecycleMutex);
        pool = state_->pool.get();
    }
    if (!pool)
        return OSTREVO_OK; // never started: nothing was captured
    // Freed memory stays in malloc's arenas, counted against the process, until trimmed. Releasing and
    // trimming gigabytes takes a while, so neither runs on the caller's thread.
    asio::post(*pool, [dropped] {
        std::size_t bytes = 0;
        for (const auto& entry : *dropped)
            bytes += entry->memoryBytes();
        dropped->clear();
        if (bytes >= limits::kTrimAfterClearBytes)
            ::malloc_trim(0);
    });
    return OSTREVO_OK;
}

// ---------------------------------------------------------------------------------------------------------

std::optional<std::string> Engine::pinPattern(const char* name, const char* domain, const char* pathPrefix) {
    if (!name || !domain)
        return std::nullopt;
    PinnedPattern p;
    p.id = makeUuid();
    p.name = name;
    p.domain = domain;
    if (pathPrefix)
        p.pathPrefix = pathPrefix;
    p.createdAt = nowMs();
    std::string out = p.toJson();
    std::lock_guard lock(state_->pinsMutex);
    state_->pins.push_back(std::move(p));
    return out;
}

std::int32_t Engine::unpinPattern(const char* id) {
    if (!id)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    std::lock_guard lock(state_->pinsMutex);
    std::erase_if(state_->pins, [&](const PinnedPattern& p) { return p.id == id; });
    return OSTREVO_OK;
}

std::int32_t Engine::restorePattern(const char* text) {
    auto j = rules::parseJson(text);
    if (!j)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto pattern = PinnedPattern::fromJson(*j);
    if (!pattern)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    std::lock_guard lock(state_->pinsMutex);
    auto& pins = state_->pins;
    auto it =
        std::find_if(pins.begin(), pins.end(), [&](const PinnedPattern& p) { return p.id == pattern->id; });
    if (it != pins.end())
        *it = std::move(*pattern);
    else
        pins.push_back(std::move(*pattern));
    return OSTREVO_OK;
}

std::int32_t Engine::setFilterState(const char* text) {
    if (!text)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto filter = FilterState::parse(text);
    if (!filter)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    {
        std::lock_guard lock(state_->filterMutex);
        state_->filter = std::make_shared<const FilterState>(std::move(*filter));
    }
    // The app reads the list right after the change; the push waits a moment for that read, which stands for
    // the whole list, so it then carries only what changed since.
    state_->notifier->markTrafficDirtyAfter(limits::kFilterReadGrace);
    return OSTREVO_OK;
}

// ---------------------------------------------------------------------------------------------------------

std::optional<std::string> Engine::caCertificate() const {
    auto ca = state_->ca.get();
    if (!ca)
        return std::nullopt;
    return ca->certificatePem();
}

std::string Engine::mitmRules() const {
    return state_->mitm.get()->toJson();
}

std::int32_t Engine::setMitmRules(const char* text) {
    if (!text)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->mitm.set(text);
}

// ---------------------------------------------------------------------------------------------------------

std::int32_t Engine::setUpstreamProxy(const char* text) {
    std::shared_ptr<const UpstreamProxyConfig> next;
    std::int32_t status = OSTREVO_OK;
    if (text) {
        if (auto parsed = UpstreamProxyConfig::parse(text)) {
            next = std::make_shared<const UpstreamProxyConfig>(std::move(*parsed));
        } else {
            log::rateLimited("Proxy", "upstream-config",
                             "upstream proxy setting ignored: blank host or bad port");
            status = OSTREVO_ERR_INVALID_ARGUMENT;
        }
    }
    state_->upstream.setProxy(std::move(next));
    return status;
}

std::int32_t Engine::setUpstreamTrust(const char* pemBundle) {
    const auto anchors = pemTrustAnchors(pemBundle ? std::string_view(pemBundle) : std::string_view());
    if (!anchors) {
        log::info("TLS", "the trusted certificates given hold no certificate; the previous ones stay");
        return OSTREVO_ERR_INVALID_ARGUMENT;
    }
    auto& s = *state_;
    std::uint64_t generation = 0;
    bool initialized = false;
    std::string extraCaFile;
    {
        std::lock_guard lock(s.upstreamTlsMutex);
        s.userTrustPem = *anchors;
        generation = ++s.userTrustGeneration;
        initialized = s.upstream.tls() != nullptr;
        extraCaFile = s.extraCaFile;
    }
    const std::int32_t executor = setRequestExecutorTrust(*anchors);
    if (!initialized)
        return executor; // init makes the context with these anchors
    // Made outside the lock: loading the system store takes a while, and connections keep opening.
    auto context = makeUpstreamClientContext(s.config.extraCaPem + *anchors, extraCaFile);
    if (!context)
        return OSTREVO_ERR_TLS;
    std::lock_guard lock(s.upstreamTlsMutex);
    if (generation == s.userTrustGeneration)
        s.upstream.setTls(std::move(context));
    return executor;
}

void Engine::drainNotifications() {
    state_->recorder.flush();
    state_->notifier->drain();
}

std::string Engine::executeRequest(std::string_view requestJson, std::uint64_t timeoutSeconds) const {
    return executeRequestJson(requestJson, timeoutSeconds, state_->upstream.proxy());
}

} // namespace ostrevo::core

#include "Engine.h"

#include "EngineState.h"
#include "Limits.h"
#include "Log.h"
#include "ProxyServer.h"
#include "RequestExecutor.h"

#include "breakpoints/PausedExchanges.h"
#include "codec/BodyCodec.h"
#include "pipeline/HookThreads.h"
#include "rules/RuleJson.h"
#include "tls/AtomicFile.h"
#include "tls/CertificateAuthority.h"
#include "tls/UpstreamTls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ostrevo::core {

namespace asio = boost::asio;
using json = nlohmann::json;

namespace {

std::string dumpJson(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parseJson(const char* text) {
    if (!text)
        return std::nullopt;
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

EngineConfig EngineConfig::fromEnvironment() {
    EngineConfig c;
    if (const char* port = std::getenv("OSTREVO_PORT"); port && *port) {
        char* end = nullptr;
        const long v = std::strtol(port, &end, 10);
        if (end && *end == '\0' && v >= 0 && v <= 65535) {
            c.portOverride = static_cast<std::uint16_t>(v);
            c.bindAddress = "127.0.0.1";
        }
    }
    return c;
}

EngineState::EngineState(EngineConfig cfg)
    : config(std::move(cfg)), rules(std::make_unique<RuleSets>()), store([this] {
          if (notifier)
              notifier->markTrafficDirty();
      }) {
    notifier = std::make_unique<Notifier>([this] { pushTraffic(); }, limits::kPushInterval);
    paused =
        std::make_unique<PausedExchanges>(*notifier, store, rules->activeBreakpoints, rules->breakpointHit);
}

EngineState::~EngineState() {
    // Hook waits resume on the I/O contexts: they end before the contexts do.
    stopHooks();
    if (server)
        server->stop();
    for (auto& context : io)
        context->stop();
    for (auto& t : ioThreads)
        if (t.joinable())
            t.join();
    if (pool) {
        pool->stop();
        pool->join();
    }
    // Destroy suspended exchanges while every context and the state they refer to still exist.
    for (auto& context : io)
        context->shutdown();
    if (pool)
        pool->shutdown();
    // The listener's acceptor and pooled sockets need their contexts' services to close.
    server.reset();
    io.clear();
    pool.reset();
    paused.reset();
    notifier.reset();
}

std::shared_ptr<pipeline::HookThreads> EngineState::hookThreads() {
    std::lock_guard lock(hookMutex_);
    if (!hookThreads_)
        hookThreads_ = std::make_shared<pipeline::HookThreads>();
    return hookThreads_;
}

void EngineState::stopHooks() {
    std::shared_ptr<pipeline::HookThreads> threads;
    {
        std::lock_guard lock(hookMutex_);
        threads = std::move(hookThreads_);
    }
    if (threads)
        threads->stop();
}

std::shared_ptr<const FilterState> EngineState::currentFilter() const {
    std::lock_guard lock(filterMutex);
    return filter;
}

std::shared_ptr<const UpstreamProxyConfig> EngineState::currentUpstream() const {
    std::lock_guard lock(upstreamMutex);
    return upstream;
}

std::shared_ptr<CertificateAuthority> EngineState::currentCa() const {
    std::lock_guard lock(lifecycleMutex);
    return ca;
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

void EngineState::pushTraffic() {
    auto callback = trafficCallback.load();
    if (!callback)
        return;
    const auto snapshot = store.buildSnapshot(*currentFilter(), pushBuffer);
    if (snapshot.empty())
        return;
    callback(reinterpret_cast<const std::uint8_t*>(snapshot.data()), snapshot.size());
}

// ---------------------------------------------------------------------------------------------------------

namespace {
RuleSets& ruleSets(EngineState& state) {
    return *state.rules;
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

    s.pool = std::make_unique<BlockingPool>(4);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned i = 0; i < threads; ++i) {
        s.io.push_back(std::make_unique<IoContext>());
        auto* io = s.io.back().get();
        s.ioThreads.emplace_back([io] {
            auto guard = asio::make_work_guard(*io);
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (const std::exception& e) {
                    log::info("Proxy", std::string("I/O thread caught: ") + e.what());
                }
            }
        });
    }
    s.upstreamTls = makeUpstreamClientContext(s.config.extraCaPem);
    if (!s.upstreamTls)
        log::info("TLS", "no upstream TLS context could be made; HTTPS origins will fail");
    s.initialized = true;
    s.reportedPort = s.config.portOverride.value_or(port);
    lock.unlock();

    const auto dir = s.resolveDataDir();
    std::string error;
    std::shared_ptr<CertificateAuthority> ca;
    if (createDataDirectory(dir, &error))
        ca = CertificateAuthority::loadOrCreate(dir, &error);
    lock.lock();
    s.ca = ca;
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
    if (!s.server)
        s.server = std::make_unique<ProxyServer>(s);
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
    s.stopHooks();
    s.webSocketFrames.closeAll(nowMs());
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
    state_->trafficCallback.store(callback);
    if (callback)
        state_->notifier->markTrafficDirty();
}

std::string Engine::filteredTraffic(std::size_t prefixBytes) const {
    return state_->store.buildSnapshot(*state_->currentFilter(), prefixBytes);
}

std::uint8_t* Engine::filteredTrafficBuffer() const {
    std::size_t size = 0;
    char* out = state_->store.buildSnapshotMalloc(*state_->currentFilter(), 4, &size);
    if (!out)
        return nullptr;
    const auto length = static_cast<std::uint32_t>(size - 4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return reinterpret_cast<std::uint8_t*>(out);
}

std::optional<std::string> Engine::entryJson(std::string_view id) const {
    auto entry = state_->store.find(id);
    if (!entry)
        return std::nullopt;
    return entry->fullJson();
}

std::optional<std::string> Engine::webSocketFrames(std::string_view id) const {
    return state_->webSocketFrames.snapshotJson(id);
}

std::int32_t Engine::clearTraffic() {
    // Paused entries stay: their editor is still open in the app.
    auto dropped =
        std::make_shared<TrafficStore::Entries>(state_->store.clear(state_->paused->pausedEntries()));
    std::vector<std::uint64_t> droppedSeqs;
    for (const auto& [key, entry] : *dropped)
        droppedSeqs.push_back(entry->seq);
    state_->webSocketFrames.drop(droppedSeqs);
    BlockingPool* pool = nullptr;
    {
        std::lock_guard lock(state_->lifecycleMutex);
        pool = state_->pool.get();
    }
    if (!pool)
        return OSTREVO_OK; // never started: nothing was captured
    // Freed bodies stay in malloc's arenas, counted against the process, until trimmed. Releasing and
    // trimming gigabytes takes a while, so neither runs on the caller's thread.
    asio::post(*pool, [dropped] {
        dropped->clear();
        ::malloc_trim(0);
    });
    return OSTREVO_OK;
}

// ---------------------------------------------------------------------------------------------------------

std::string Engine::checkVpn() const {
    ifaddrs* list = nullptr;
    std::vector<std::string> names;
    if (getifaddrs(&list) == 0) {
        for (auto* i = list; i; i = i->ifa_next) {
            if (!i->ifa_name || !(i->ifa_flags & IFF_UP))
                continue;
            const std::string_view name = i->ifa_name;
            const bool named = name.starts_with("tun") || name.starts_with("tap") || name.starts_with("wg") ||
                               name.starts_with("ppp") || name.starts_with("ipsec") ||
                               name.starts_with("vti");
            const bool p2p = (i->ifa_flags & IFF_POINTOPOINT) && !(i->ifa_flags & IFF_LOOPBACK);
            if (named || p2p)
                names.emplace_back(name);
        }
        freeifaddrs(list);
    }
    if (names.empty())
        return R"({"is_active":false})";
    std::sort(names.begin(), names.end());
    const std::string& name = names.front();
    std::string type = "Point-to-point";
    if (name.starts_with("wg"))
        type = "WireGuard";
    else if (name.starts_with("tun"))
        type = "TUN";
    else if (name.starts_with("tap"))
        type = "TAP";
    else if (name.starts_with("ppp"))
        type = "PPP";
    else if (name.starts_with("ipsec") || name.starts_with("vti"))
        type = "IPsec";
    nlohmann::ordered_json j;
    j["is_active"] = true;
    j["vpn_type"] = type;
    j["interface"] = name;
    j["warning"] = "The VPN interface " + name +
                   " is active. Apps whose traffic goes through the VPN may bypass the proxy.";
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::uint64_t Engine::networkLatencyMs() const {
    return state_->latencyMs.load();
}

void Engine::setNetworkLatencyMs(std::uint64_t ms) {
    state_->latencyMs = std::min(ms, limits::kMaxLatencyMs);
}

std::uint64_t Engine::packetLossPercent() const {
    return state_->lossPercent.load();
}

void Engine::setPacketLossPercent(std::uint64_t percent) {
    state_->lossPercent = std::min(percent, limits::kMaxPacketLossPercent);
}

std::optional<std::string> Engine::decodeEntryBody(std::string_view id) const {
    auto entry = state_->store.find(id);
    if (!entry || !entry->hasResponse())
        return std::nullopt;
    // Response headers are kept only in the cached JSON.
    const auto parsed = json::parse(entry->snapshotJson, nullptr, false);
    codec::HeaderList headers;
    if (!parsed.is_discarded())
        for (const auto& [name, value] : parsed["response"]["headers"].items())
            headers.emplace_back(name, value.get<std::string>());
    const std::string_view body =
        entry->responseBody ? std::string_view(*entry->responseBody) : std::string_view();
    const int statusCode = entry->statusCode;
    const auto decoded = codec::decodeResponseBody(statusCode, headers, body);
    nlohmann::ordered_json j;
    j["label"] = decoded.label;
    j["text"] = decoded.text;
    j["is_json"] = decoded.isJson;
    j["is_binary"] = decoded.isBinary;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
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
    auto j = parseJson(text);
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
    state_->notifier->markTrafficDirty();
    return OSTREVO_OK;
}

// ---------------------------------------------------------------------------------------------------------

std::optional<std::string> Engine::caCertificate() const {
    auto ca = state_->currentCa();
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
// Rule sets: typed and compiled when set; the pipeline reads the compiled snapshot.

namespace {

std::string rulesArray(const std::vector<rules::BreakpointRule>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        out += list[i].json;
    }
    out += ']';
    return out;
}

void publishMappings(RuleSets& r) {
    r.compiled.update([&](rules::CompiledRules& c) {
        c.mapLocal = std::make_shared<const std::vector<rules::MapLocalRule>>(r.mappings);
    });
}

} // namespace

// Callers hold r.mutex. Publishes the compiled list, writes the rules file and queues the rules-changed
// delivery; false when the file could not be written (the change stays in force).
static bool breakpointRulesChanged(EngineState& state, RuleSets& r, bool write) {
    r.compiled.update([&](rules::CompiledRules& c) {
        c.breakpoints = std::make_shared<const std::vector<rules::BreakpointRule>>(r.breakpointRules);
    });
    bool written = true;
    const std::string text = rulesArray(r.breakpointRules);
    if (write && !r.breakpointRulesPath.empty()) {
        if (r.breakpointFileSuspect) {
            renameAsideCorrupt(r.breakpointRulesPath);
            r.breakpointFileSuspect = false;
        }
        std::string error;
        written = writeFileAtomically(r.breakpointRulesPath, text, 0644, &error);
        if (!written)
            log::info("Breakpoints", "could not write " + r.breakpointRulesPath + ": " + error);
    }
    state.notifier->post([&r, text] {
        if (auto cb = r.rulesChanged.load())
            cb(text.c_str());
    });
    return written;
}

std::int32_t Engine::setBreakpointRulesPath(const char* path) {
    if (!path)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.breakpointRulesPath = path;
    r.breakpointRules.clear();
    r.breakpointFileSuspect = false;
    std::int32_t status = OSTREVO_OK;
    bool missing = false;
    const auto text = readWholeFile(path, &missing);
    if (!text) {
        if (!missing) {
            log::info("Breakpoints", std::string("could not read ") + path);
            r.breakpointFileSuspect = true;
            status = OSTREVO_ERR_IO;
        }
    } else {
        const auto parsed = json::parse(*text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) {
            log::info("Breakpoints", std::string("rules file is not a rule list: ") + path);
            r.breakpointFileSuspect = true;
        } else {
            for (const auto& element : parsed) {
                if (auto rule = rules::readBreakpointRule(element))
                    r.breakpointRules.push_back(std::move(*rule));
                else {
                    log::info("Breakpoints", "skipped an invalid rule in the rules file");
                    r.breakpointFileSuspect = true;
                }
            }
        }
    }
    breakpointRulesChanged(*state_, r, false);
    return status;
}

void Engine::setRulesChangedCallback(ostrevo_json_callback callback) {
    auto& r = ruleSets(*state_);
    r.rulesChanged = callback;
    if (callback) {
        std::lock_guard lock(r.mutex);
        breakpointRulesChanged(*state_, r, false);
    }
}

void Engine::setActiveBreakpointsCallback(ostrevo_json_callback callback) {
    auto& r = ruleSets(*state_);
    r.activeBreakpoints = callback;
    if (callback)
        state_->paused->activeCallbackRegistered();
}

void Engine::setBreakpointHitCallback(ostrevo_json_callback callback) {
    ruleSets(*state_).breakpointHit = callback;
    if (callback)
        state_->paused->hitCallbackRegistered();
}

std::int32_t Engine::executeBreakpoint(const char* pausedId, const char* requestJson) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->paused->execute(pausedId, requestJson);
}

std::int32_t Engine::executeResponseBreakpoint(const char* pausedId, const char* responseJson) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->paused->executeResponse(pausedId, responseJson);
}

std::int32_t Engine::abortBreakpoint(const char* pausedId) {
    if (!pausedId)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    return state_->paused->abort(pausedId);
}

std::string Engine::allBreakpointRules() const {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    return rulesArray(r.breakpointRules);
}

std::int32_t Engine::addBreakpointRule(const char* text) {
    auto j = rules::parseJson(text);
    if (!j)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto rule = rules::readBreakpointRule(*j);
    if (!rule)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.breakpointRules.begin(), r.breakpointRules.end(),
                           [&](const rules::BreakpointRule& e) { return e.id == rule->id; });
    if (it != r.breakpointRules.end())
        *it = std::move(*rule);
    else
        r.breakpointRules.push_back(std::move(*rule));
    return breakpointRulesChanged(*state_, r, true) ? OSTREVO_OK : OSTREVO_ERR_IO;
}

std::int32_t Engine::removeBreakpointRule(const char* id) {
    if (!id)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    const auto removed =
        std::erase_if(r.breakpointRules, [&](const rules::BreakpointRule& e) { return e.id == id; });
    if (removed == 0)
        return OSTREVO_ERR_NOT_FOUND;
    return breakpointRulesChanged(*state_, r, true) ? OSTREVO_OK : OSTREVO_ERR_IO;
}

namespace {

// Bytes of a recorded body given as an array of byte values; a string is taken as its text.
std::optional<std::string> lenientBody(const json& body) {
    if (body.is_string())
        return body.get<std::string>();
    std::string out;
    if (!body.is_array())
        return out;
    out.reserve(body.size());
    for (const auto& b : body) {
        if (!b.is_number_integer())
            return std::nullopt;
        out += static_cast<char>(b.get<std::int64_t>() & 0xFF);
    }
    return out;
}

struct EntryTarget {
    std::string connectUrl; // filled for a CONNECT entry, whose own url is the authority
    rules::RequestView view;
};

// A CONNECT entry's url and path are "host:port": it is matched as its tunnel's target.
void aimAtTunnel(EntryTarget& t, std::string_view host, std::string_view authority) {
    std::uint16_t port = 443;
    if (const auto colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        unsigned value = 0;
        const auto digits = authority.substr(colon + 1);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535)
            port = static_cast<std::uint16_t>(value);
    }
    t.connectUrl = rules::connectUrl(host, port);
    t.view.url = t.connectUrl;
    t.view.path = "/";
}

} // namespace

std::optional<std::string> Engine::breakpointRuleMatchingEntryId(const char* entryId) const {
    if (!entryId)
        return std::nullopt;
    const auto entry = state_->store.find(std::string_view(entryId));
    if (!entry)
        return std::nullopt;
    const auto compiled = ruleSets(*state_).compiled.current();
    EntryTarget t;
    t.view = {entry->method, entry->url, entry->host, entry->path, {}, 0};
    if (entry->method == "CONNECT")
        aimAtTunnel(t, entry->host, entry->url);
    const std::string_view body = entry->requestBody ? std::string_view(*entry->requestBody) : "";
    const auto status = entry->hasResponse() ? std::optional<int>(entry->statusCode) : std::nullopt;
    if (const auto* rule = rules::wouldBreak(*compiled, t.view, body, status))
        return rule->json;
    return std::nullopt;
}

std::optional<std::string> Engine::breakpointRuleMatchingEntry(const char* entryJson) const {
    const auto j = rules::parseJson(entryJson);
    if (!j || !j->is_object())
        return std::nullopt;
    const json* request = rules::present(*j, "request");
    if (!request || !request->is_object())
        return std::nullopt;
    const auto* method = rules::presentString(*request, "method");
    const auto* url = rules::presentString(*request, "url");
    if (!method || !url)
        return std::nullopt;
    const auto* path = rules::presentString(*request, "path");
    const auto* host = rules::presentString(*j, "host");
    const json* rawBody = rules::present(*request, "body");
    const auto body = rawBody ? lenientBody(*rawBody) : std::optional<std::string>(std::string());
    std::optional<int> status;
    if (const json* response = rules::present(*j, "response"); response && response->is_object())
        if (const auto code = rules::presentInt64(*response, "status_code"); code)
            status = static_cast<int>(std::clamp<std::int64_t>(*code, -1, 100000));
    const auto compiled = ruleSets(*state_).compiled.current();
    EntryTarget t;
    t.view = {*method, *url, host ? std::string_view(*host) : "", path ? std::string_view(*path) : "", {}, 0};
    if (*method == "CONNECT")
        aimAtTunnel(t, t.view.host, *url);
    if (const auto* rule = rules::wouldBreak(*compiled, t.view, body.value_or(std::string()), status))
        return rule->json;
    return std::nullopt;
}

std::int32_t Engine::clearMappings() {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.mappings.clear();
    r.mappingsGiven = true;
    publishMappings(r);
    return OSTREVO_OK;
}

std::int32_t Engine::addMapping(const char* text) {
    auto j = rules::parseJson(text);
    if (!j)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto mapping = rules::readMapLocalRule(*j);
    if (!mapping)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.mappingsGiven = true;
    auto it = std::find_if(r.mappings.begin(), r.mappings.end(),
                           [&](const rules::MapLocalRule& m) { return m.id == mapping->id; });
    if (it != r.mappings.end())
        *it = std::move(*mapping);
    else
        r.mappings.push_back(std::move(*mapping));
    publishMappings(r);
    return OSTREVO_OK;
}

std::int32_t Engine::removeMapping(const char* id) {
    if (!id)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    if (std::erase_if(r.mappings, [&](const rules::MapLocalRule& m) { return m.id == id; }) == 0)
        return OSTREVO_ERR_NOT_FOUND;
    publishMappings(r);
    return OSTREVO_OK;
}

std::optional<std::string> Engine::allMappings() const {
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    if (!r.mappingsGiven)
        return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < r.mappings.size(); ++i) {
        if (i)
            out += ',';
        out += r.mappings[i].json;
    }
    out += ']';
    return out;
}

std::int32_t Engine::setMapRemoteRules(const char* text) {
    auto list = rules::readMapRemoteRules(text);
    if (!list)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) {
        c.mapRemote = std::make_shared<const std::vector<rules::MapRemoteRule>>(std::move(*list));
    });
    return OSTREVO_OK;
}

std::int32_t Engine::setBlockRules(const char* text) {
    auto list = rules::readBlockRules(text);
    if (!list)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) {
        c.block = std::make_shared<const std::vector<rules::BlockRule>>(std::move(*list));
    });
    return OSTREVO_OK;
}

std::int32_t Engine::setRewriteRules(const char* text) {
    auto list = rules::readRewriteRules(text);
    if (!list)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    auto& r = ruleSets(*state_);
    std::lock_guard lock(r.mutex);
    r.compiled.update([&](rules::CompiledRules& c) {
        c.rewrite = std::make_shared<const std::vector<rules::RewriteRule>>(std::move(*list));
    });
    return OSTREVO_OK;
}

std::shared_ptr<const rules::CompiledRules> Engine::compiledRules() const {
    return ruleSets(*state_).compiled.current();
}

void Engine::setScriptRequestHook(ostrevo_script_request_hook hook) {
    ruleSets(*state_).requestHook = hook;
}

void Engine::setScriptResponseHook(ostrevo_script_response_hook hook) {
    ruleSets(*state_).responseHook = hook;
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
    {
        std::lock_guard lock(state_->upstreamMutex);
        state_->upstream = std::move(next);
        ++state_->upstreamGeneration;
    }
    return status;
}

void Engine::drainNotifications() {
    state_->notifier->drain();
}

// ---------------------------------------------------------------------------------------------------------

std::optional<std::string> normalizeHttpResponseJson(std::string_view text) {
    auto in = json::parse(text, nullptr, false);
    if (in.is_discarded() || !in.is_object())
        return std::nullopt;
    const auto pick = [&](const char* a, const char* b) -> const json* {
        if (auto it = in.find(a); it != in.end())
            return &*it;
        if (b)
            if (auto it = in.find(b); it != in.end())
                return &*it;
        return nullptr;
    };
    const json* status = pick("status_code", "statusCode");
    const json* statusText = pick("status_text", "statusText");
    const json* version = pick("version", nullptr);
    const json* headers = pick("headers", nullptr);
    const json* body = pick("body", nullptr);
    const json* timestamp = pick("timestamp", nullptr);
    if (!status || !status->is_number_integer() || !statusText || !statusText->is_string() || !version ||
        !version->is_string() || !headers || !headers->is_object() || !timestamp ||
        !timestamp->is_number_unsigned())
        return std::nullopt;
    const auto code = status->get<std::int64_t>();
    if (code < 0 || code > 65535)
        return std::nullopt;
    for (auto it = headers->begin(); it != headers->end(); ++it)
        if (!it->is_string())
            return std::nullopt;

    std::string bytes;
    if (body && body->is_array()) {
        bool small = true, fits = true;
        for (const auto& v : *body) {
            if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255)
                continue;
            small = false;
            if (!v.is_number_integer())
                fits = false;
        }
        if (small || fits)
            for (const auto& v : *body)
                bytes += static_cast<char>(v.get<std::int64_t>() & 0xFF);
    }

    std::vector<std::pair<std::string, std::string>> hs;
    for (auto it = headers->begin(); it != headers->end(); ++it)
        hs.emplace_back(it.key(), it->get<std::string>());
    const auto lowerEq = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    const auto find = [&](std::string_view name) {
        return std::find_if(hs.begin(), hs.end(), [&](const auto& h) { return lowerEq(h.first, name); });
    };

    if (auto te = find("transfer-encoding"); te != hs.end()) {
        if (auto plain = codec::dechunk(bytes))
            bytes = std::move(*plain);
        std::erase_if(hs, [&](const auto& h) { return lowerEq(h.first, "transfer-encoding"); });
    }
    if (auto ce = find("content-encoding"); ce != hs.end()) {
        if (auto decoded = codec::decodeContentEncoding(ce->second, bytes))
            bytes = std::move(*decoded);
        std::erase_if(hs, [&](const auto& h) { return lowerEq(h.first, "content-encoding"); });
    }
    for (auto& h : hs)
        if (lowerEq(h.first, "content-length"))
            h.second = std::to_string(bytes.size());

    nlohmann::ordered_json out;
    out["status_code"] = code;
    std::string reason = statusText->get<std::string>();
    if (reason.empty())
        reason = std::string(codec::reasonPhrase(static_cast<int>(code)));
    out["status_text"] = reason;
    const std::string v = version->get<std::string>();
    out["version"] = v.empty() ? "HTTP/1.1" : v;
    out["headers"] = nlohmann::ordered_json::object();
    for (const auto& [n, val] : hs)
        out["headers"][n] = val;
    auto arr = nlohmann::ordered_json::array();
    for (unsigned char c : bytes)
        arr.push_back(static_cast<unsigned>(c));
    out["body"] = std::move(arr);
    out["timestamp"] = *timestamp;
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace ostrevo::core

namespace ostrevo::core {

std::string Engine::executeRequest(std::string_view requestJson, std::uint64_t timeoutSeconds) const {
    return executeRequestJson(requestJson, timeoutSeconds, state_->currentUpstream());
}

namespace {
constexpr const char* kSavedRequestsFile = "api_client_saved_requests.json";
std::mutex savedRequestsMutex;
} // namespace

std::optional<std::string> Engine::loadSavedRequests() const {
    std::lock_guard lock(savedRequestsMutex);
    const auto path = state_->resolveDataDir() / kSavedRequestsFile;
    bool missing = false;
    auto text = readWholeFile(path, &missing);
    if (!text) {
        if (missing)
            return std::string("[]");
        log::info("Store", "could not read " + path.string());
        renameAsideCorrupt(path);
        return std::nullopt;
    }
    const auto parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        // Kept aside so a damaged store can be recovered by hand; the app starts a fresh one.
        log::info("Store", "saved requests are unreadable; moved aside: " + path.string());
        renameAsideCorrupt(path);
        return std::nullopt;
    }
    return text;
}

std::int32_t Engine::saveSavedRequests(const char* text) {
    if (!text)
        return OSTREVO_ERR_INVALID_ARGUMENT;
    const auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return OSTREVO_ERR_INVALID_ARGUMENT;
    for (const auto& element : parsed) {
        if (!element.is_object())
            return OSTREVO_ERR_INVALID_ARGUMENT;
    }
    std::lock_guard lock(savedRequestsMutex);
    const auto dir = state_->resolveDataDir();
    createDataDirectory(dir);
    std::string error;
    if (!writeFileAtomically(dir / kSavedRequestsFile, text, 0600, &error)) {
        log::info("Store", "could not write saved requests: " + error);
        return OSTREVO_ERR_IO;
    }
    return OSTREVO_OK;
}

} // namespace ostrevo::core

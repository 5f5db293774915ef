// State shared by the engine's API side and its listener (internal header).
#pragma once

#include "base/SharedValue.h"
#include "engine/Engine.h"
#include "engine/Notifier.h"
#include "engine/TrafficPushes.h"
#include "pipeline/HookThreadSource.h"
#include "store/BodySpill.h"
#include "store/Filter.h"
#include "store/Recorder.h"
#include "store/TrafficStore.h"
#include "upstream/UpstreamProxy.h"
#include "upstream/UpstreamSource.h"

#include "rules/CompiledRules.h"
#include "tls/MitmRules.h"
#include "ws/FrameStore.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

namespace boost::asio::ssl {
class context;
}

namespace ostrevo::core {

class CertificateAuthority;
class PausedExchanges;
class ProxyServer;
struct ProxySources;

// The rule sets: what the getters answer and the rules file holds, plus the compiled snapshot the
// pipeline reads. Writers hold the mutex; readers only load the snapshot.
struct RuleSets {
    std::mutex mutex;
    std::string breakpointRulesPath;
    std::vector<rules::BreakpointRule> breakpointRules; // list order
    bool breakpointFileSuspect = false;                 // moved aside before the next write
    bool mappingsGiven = false;
    std::vector<rules::MapLocalRule> mappings;
    rules::RuleSnapshot compiled;
    std::atomic<ostrevo_json_callback> rulesChanged{nullptr};
    std::atomic<ostrevo_json_callback> activeBreakpoints{nullptr};
    std::atomic<ostrevo_json_callback> breakpointHit{nullptr};
};

// Contexts whose pending handlers can be dropped before any of them is destroyed: an exchange
// suspended on one context may hold objects bound to another.
class IoContext : public boost::asio::io_context {
public:
    // One thread runs each context: what its handlers post stays in that thread's own queue instead of
    // waking the reactor (an epoll_ctl per post).
    IoContext() : boost::asio::io_context(1) {}
    using boost::asio::io_context::shutdown;
};

// Work that may block (leaf certificates, files, releasing a cleared list; a client's process name on a
// thread of its own), off the I/O threads. Its threads carry name.
class BlockingPool : public boost::asio::thread_pool {
public:
    BlockingPool(std::size_t threads, const char* name);
    using boost::asio::thread_pool::shutdown;
};

struct EngineState {
    explicit EngineState(EngineConfig cfg);
    ~EngineState();

    EngineConfig config;
    std::unique_ptr<RuleSets> rules;

    std::unique_ptr<Notifier> notifier;
    TrafficStore store;
    // Bodies past the memory budget go to the data folder's body file.
    BodySpill spill{config.bodyMemoryBudget.value_or(BodySpill::defaultBudget()),
                    [this] { return resolveDataDir(); }};
    // I/O threads hand entries over here; the API side flushes it before reading the store.
    // An isolated change is pushed from the recorder's turn when a push is due, or when it comes due: one
    // thread woken, not two.
    Recorder recorder{store, &spill,
                      [this](bool idle, bool comesBack) -> std::optional<std::chrono::steady_clock::time_point> {
                          if (!notifier)
                              return std::nullopt;
                          return notifier->handOn(idle, comesBack);
                      }};
    ws::FrameStore webSocketFrames; // entries go, their frame records go with them
    // Outlives the I/O contexts: exchanges destroyed with them still drop their pauses here.
    std::unique_ptr<PausedExchanges> paused;

    mutable std::mutex filterMutex;
    std::shared_ptr<const FilterState> filter = std::make_shared<FilterState>();
    std::mutex pinsMutex;
    std::vector<PinnedPattern> pins;
    std::atomic<ostrevo_traffic_callback> trafficCallback{nullptr};
    TrafficPushes pushes;

    pipeline::HookThreadSource hooks; // the threads script hooks run on

    MitmRulesStore mitm;
    mutable std::mutex pathMutex;
    std::filesystem::path dataDir; // from the rules path, when one was given

    UpstreamSource upstream;

    // Set once by init.
    mutable std::mutex lifecycleMutex;
    bool initialized = false;
    std::uint16_t requestedPort = 0;
    SharedValue<CertificateAuthority> ca;

    // The client context for origins (in upstream) is made again when the user's own trust anchors change.
    mutable std::mutex upstreamTlsMutex;
    std::string userTrustPem;           // the certificates the user trusts besides the system store
    std::string extraCaFile;            // the test anchors' file, as named when init ran
    std::uint64_t userTrustGeneration = 0; // a newer change wins over one still making its context
    // One io_context per I/O thread: a connection stays on one thread from accept to close.
    std::vector<std::unique_ptr<IoContext>> io;
    std::unique_ptr<BlockingPool> pool;
    // The client name search's one thread: its batches and their spacing timer never hand work from one
    // pool thread to another, nor wait behind a certificate being made.
    std::unique_ptr<BlockingPool> names;
    std::vector<std::thread> ioThreads;
    std::unique_ptr<ProxyServer> server;
    std::optional<std::string> startError;
    // The body file's limit the app or the configuration set; none: the default, taken at each start.
    std::optional<std::uint64_t> bodyFileLimit = config.bodyFileLimit;
    std::atomic<std::uint16_t> boundPort{0};
    std::atomic<std::uint16_t> reportedPort{0}; // what get_port answers once initialised (fixed ports)

    std::shared_ptr<const FilterState> currentFilter() const;
    // What the listener's connections read; init has made the pool and the I/O contexts.
    ProxySources proxySources();
    std::filesystem::path resolveDataDir() const;
    // Builds and delivers one push; true when it held the whole list (its cost then paces the next).
    bool pushTraffic();
};

} // namespace ostrevo::core

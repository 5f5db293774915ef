// The proxy engine behind the C functions: one object owns the threads, the store, the rules and the
// listener.
#pragma once

#include "engine/EngineConfig.h"
#include "executor/HttpResponseNormalizer.h"
#include "ostrevo_core.h"
#include "rules/RuleSetKinds.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrevo::core {

namespace rules {
struct CompiledRules;
}

struct EngineState;

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Session and traffic
    std::int32_t setMitmRulesPath(const char* path);
    std::int32_t init(std::uint16_t port);
    std::int32_t start();
    std::int32_t stop();
    std::optional<std::string> startError() const;
    std::uint16_t port() const;
    void setTrafficCallback(ostrevo_traffic_callback callback);
    // The number of the last traffic push delivered.
    std::uint64_t lastPushNumber() const;
    // Snapshot JSON behind prefixBytes reserved bytes.
    std::string filteredTraffic(std::size_t prefixBytes = 0) const;
    // The pull buffer: 4-byte little-endian length, then the snapshot JSON (or the rows form: rows true);
    // malloc'd, nullptr on failure.
    // pushNumber given: the read stands for a whole-list push to the listener and answers the number it holds.
    std::uint8_t* filteredTrafficBuffer(bool rows = false, std::vector<std::uint64_t> heldKeys = {},
                                        std::uint64_t* pushNumber = nullptr) const;
    std::optional<std::string> entryJson(std::string_view id) const;
    std::int32_t clearTraffic();
    std::optional<std::string> webSocketFrames(std::string_view id) const;

    // Auxiliary services
    std::string checkVpn() const;
    std::uint64_t networkLatencyMs() const;
    void setNetworkLatencyMs(std::uint64_t ms);
    std::uint64_t packetLossPercent() const;
    void setPacketLossPercent(std::uint64_t percent);
    // The body file's limit in force; 0 sets the default again (taken now when capturing, else at start).
    std::uint64_t bodyFileLimit() const;
    void setBodyFileLimit(std::uint64_t bytes);
    // Once the body file reached its limit, what to tell the user; given once until the traffic is cleared.
    std::optional<std::string> takeBodyFileNotice();
    std::optional<std::string> decodeEntryBody(std::string_view id) const;

    // Pins and filter
    std::optional<std::string> pinPattern(const char* name, const char* domain, const char* pathPrefix);
    std::int32_t unpinPattern(const char* id);
    std::int32_t restorePattern(const char* json);
    std::int32_t setFilterState(const char* json);

    // HTTPS interception
    std::optional<std::string> caCertificate() const;
    std::string mitmRules() const;
    std::int32_t setMitmRules(const char* json);

    // Rule sets
    std::int32_t setBreakpointRulesPath(const char* path);
    void setRulesChangedCallback(ostrevo_json_callback callback);
    void setActiveBreakpointsCallback(ostrevo_json_callback callback);
    void setBreakpointHitCallback(ostrevo_json_callback callback);
    std::string allBreakpointRules() const;
    std::int32_t addBreakpointRule(const char* json);
    std::int32_t removeBreakpointRule(const char* id);
    // The first rule that would break on the stored exchange / on the given TrafficEntry JSON, engine form.
    std::optional<std::string> breakpointRuleMatchingEntryId(const char* entryId) const;
    std::optional<std::string> breakpointRuleMatchingEntry(const char* entryJson) const;
    // Resume a paused exchange by its paused-item id.
    std::int32_t executeBreakpoint(const char* pausedId, const char* requestJson);
    std::int32_t executeResponseBreakpoint(const char* pausedId, const char* responseJson);
    std::int32_t abortBreakpoint(const char* pausedId);
    std::int32_t clearMappings();
    std::int32_t addMapping(const char* json);
    std::int32_t removeMapping(const char* id);
    std::optional<std::string> allMappings() const;
    // A whole set of one kind (a JSON array) replaces the one in force; a refused set changes nothing.
    // The script scopes also take nullptr: every exchange, as before any were given.
    std::int32_t setRuleSet(rules::RuleSetKind kind, const char* json);
    void setScriptRequestHook(ostrevo_script_request_hook hook);
    void setScriptResponseHook(ostrevo_script_response_hook hook);
    // The rules in force, for the exchange stages: take once per exchange and keep.
    std::shared_ptr<const rules::CompiledRules> compiledRules() const;

    // Upstream proxy
    std::int32_t setUpstreamProxy(const char* json);
    // The user's own trust anchors for origins (a PEM bundle; null or empty for none), for the forward path
    // and the request executor alike.
    std::int32_t setUpstreamTrust(const char* pemBundle);

    // Request executor: blocks the caller until the exchange ends; goes through the upstream proxy when set.
    std::string executeRequest(std::string_view requestJson, std::uint64_t timeoutSeconds) const;

    // API client's saved-request store: the saved text, verbatim.
    std::optional<std::string> loadSavedRequests() const;
    std::int32_t saveSavedRequests(const char* json);

    // Test aid: waits until every notification queued so far has been delivered.
    void drainNotifications();

private:
    std::shared_ptr<EngineState> state_;
};

} // namespace ostrevo::core

// The C boundary: each function is a thin try/catch layer over one process-wide Engine.
#include "ostrevo_core.h"

#include "api/ProcessEngine.h"
#include "base/Log.h"
#include "engine/Engine.h"
#include "executor/ApiClientRequests.h"
#include "executor/RequestExecutor.h"

#include "codec/BodyCodec.h"
#include "tls/AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

using ostrevo::core::Engine;
using ostrevo::core::EngineConfig;
using ostrevo::core::rules::RuleSetKind;

namespace {

// Never destroyed at exit: a callback racing process exit must not touch a destroyed engine.
Engine* processEngine = nullptr;
std::once_flag processEngineMade;

Engine& engine() {
    std::call_once(processEngineMade, [] { processEngine = new Engine(EngineConfig::fromEnvironment()); });
    return *processEngine;
}

char* copyOut(const std::string& text) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

char* copyOut(const std::optional<std::string>& text) {
    return text ? copyOut(*text) : nullptr;
}

void logFailure(const char* function) {
    try {
        throw;
    } catch (const std::exception& e) {
        ostrevo::core::log::info("Proxy", std::string(function) + " failed: " + e.what());
    } catch (...) {
        ostrevo::core::log::info("Proxy", std::string(function) + " failed");
    }
}

template <class F> int32_t guardStatus(const char* name, F&& f) {
    try {
        return f();
    } catch (...) {
        logFailure(name);
        return OSTREVO_ERR_INTERNAL;
    }
}

template <class F> char* guardString(const char* name, F&& f) {
    try {
        return copyOut(f());
    } catch (...) {
        logFailure(name);
        return nullptr;
    }
}

template <class F> void guardVoid(const char* name, F&& f) {
    try {
        f();
    } catch (...) {
        logFailure(name);
    }
}

} // namespace

namespace ostrevo::core {

void replaceProcessEngine() {
    Engine& old = engine();
    old.stop();
    delete &old;
    ostrevo::core::releaseRequestExecutor();
    processEngine = new Engine(EngineConfig::fromEnvironment());
}

} // namespace ostrevo::core

extern "C" {

int32_t ostrevo_set_ssl_mitm_rules_path(const char* path) {
    return guardStatus(__func__, [&] { return engine().setMitmRulesPath(path); });
}

int32_t ostrevo_init(uint16_t port) {
    return guardStatus(__func__, [&] { return engine().init(port); });
}

int32_t ostrevo_start(void) {
    return guardStatus(__func__, [&] { return engine().start(); });
}

int32_t ostrevo_stop(void) {
    return guardStatus(__func__, [&] { return engine().stop(); });
}

char* ostrevo_get_start_error(void) {
    return guardString(__func__, [&] { return engine().startError(); });
}

uint16_t ostrevo_get_port(void) {
    try {
        return engine().port();
    } catch (...) {
        logFailure(__func__);
        return 0;
    }
}

void ostrevo_set_traffic_callback(ostrevo_traffic_callback callback) {
    guardVoid(__func__, [&] { engine().setTrafficCallback(callback); });
}

uint8_t* ostrevo_get_filtered_traffic(void) {
    try {
        return engine().filteredTrafficBuffer(false);
    } catch (...) {
        logFailure(__func__);
        return nullptr;
    }
}

uint8_t* ostrevo_get_filtered_traffic_rows(const uint64_t* held_keys, size_t held_count) {
    try {
        if (!held_keys)
            return engine().filteredTrafficBuffer(true);
        return engine().filteredTrafficBuffer(true,
                                              std::vector<std::uint64_t>(held_keys, held_keys + held_count));
    } catch (...) {
        logFailure(__func__);
        return nullptr;
    }
}

uint8_t* ostrevo_read_traffic_rows(const uint64_t* held_keys, size_t held_count, uint64_t* push_number) {
    try {
        if (!push_number)
            return nullptr;
        std::vector<std::uint64_t> keys;
        if (held_keys)
            keys.assign(held_keys, held_keys + held_count);
        return engine().filteredTrafficBuffer(true, std::move(keys), push_number);
    } catch (...) {
        logFailure(__func__);
        return nullptr;
    }
}

char* ostrevo_get_entry(const char* entry_id) {
    return guardString(__func__, [&]() -> std::optional<std::string> {
        if (!entry_id)
            return std::nullopt;
        return engine().entryJson(entry_id);
    });
}

int32_t ostrevo_clear_traffic(void) {
    return guardStatus(__func__, [&] { return engine().clearTraffic(); });
}

void ostrevo_free_string(char* text) {
    std::free(text);
}

void ostrevo_free_buffer(uint8_t* buffer) {
    std::free(buffer);
}

uint64_t ostrevo_get_last_push_number(void) {
    try {
        return engine().lastPushNumber();
    } catch (...) {
        logFailure(__func__);
        return 0;
    }
}

char* ostrevo_check_vpn(void) {
    return guardString(__func__, [&] { return engine().checkVpn(); });
}

uint64_t ostrevo_get_network_latency_ms(void) {
    try {
        return engine().networkLatencyMs();
    } catch (...) {
        logFailure(__func__);
        return 0;
    }
}

void ostrevo_set_network_latency_ms(uint64_t latency_ms) {
    guardVoid(__func__, [&] { engine().setNetworkLatencyMs(latency_ms); });
}

uint64_t ostrevo_get_packet_loss_percent(void) {
    try {
        return engine().packetLossPercent();
    } catch (...) {
        logFailure(__func__);
        return 0;
    }
}

void ostrevo_set_packet_loss_percent(uint64_t percent) {
    guardVoid(__func__, [&] { engine().setPacketLossPercent(percent); });
}

uint64_t ostrevo_get_body_file_limit(void) {
    try {
        return engine().bodyFileLimit();
    } catch (...) {
        logFailure(__func__);
        return 0;
    }
}

void ostrevo_set_body_file_limit(uint64_t bytes) {
    guardVoid(__func__, [&] { engine().setBodyFileLimit(bytes); });
}

char* ostrevo_take_body_file_notice(void) {
    return guardString(__func__, [&] { return engine().takeBodyFileNotice(); });
}

char* ostrevo_decode_entry_body(const char* entry_id) {
    return guardString(__func__, [&]() -> std::optional<std::string> {
        if (!entry_id)
            return std::nullopt;
        return engine().decodeEntryBody(entry_id);
    });
}

char* ostrevo_normalize_http_response_json(const char* response_json) {
    return guardString(__func__, [&]() -> std::optional<std::string> {
        if (!response_json)
            return std::nullopt;
        return ostrevo::core::normalizeHttpResponseJson(response_json);
    });
}

char* ostrevo_decode_grpc(const char* content_type, const uint8_t* body, size_t length) {
    return guardString(__func__, [&]() -> std::optional<std::string> {
        if (!content_type || (!body && length))
            return std::nullopt;
        return ostrevo::codec::decodeGrpc(
            content_type, std::string_view(reinterpret_cast<const char*>(body), body ? length : 0));
    });
}

char* ostrevo_pin_pattern(const char* name, const char* domain, const char* path_prefix) {
    return guardString(__func__, [&] { return engine().pinPattern(name, domain, path_prefix); });
}

int32_t ostrevo_unpin_pattern(const char* pattern_id) {
    return guardStatus(__func__, [&] { return engine().unpinPattern(pattern_id); });
}

int32_t ostrevo_restore_pattern(const char* pattern_json) {
    return guardStatus(__func__, [&] { return engine().restorePattern(pattern_json); });
}

int32_t ostrevo_set_filter_state(const char* filter_json) {
    return guardStatus(__func__, [&] { return engine().setFilterState(filter_json); });
}

char* ostrevo_get_ca_cert(void) {
    return guardString(__func__, [&] { return engine().caCertificate(); });
}

char* ostrevo_get_ssl_mitm_rules(void) {
    return guardString(__func__, [&] { return engine().mitmRules(); });
}

int32_t ostrevo_set_ssl_mitm_rules(const char* rules_json) {
    return guardStatus(__func__, [&] { return engine().setMitmRules(rules_json); });
}

int32_t ostrevo_set_breakpoint_rules_path(const char* path) {
    return guardStatus(__func__, [&] { return engine().setBreakpointRulesPath(path); });
}

void ostrevo_set_rules_changed_callback(ostrevo_json_callback callback) {
    guardVoid(__func__, [&] { engine().setRulesChangedCallback(callback); });
}

void ostrevo_set_active_breakpoints_changed_callback(ostrevo_json_callback callback) {
    guardVoid(__func__, [&] { engine().setActiveBreakpointsCallback(callback); });
}

void ostrevo_set_breakpoint_callback(ostrevo_json_callback callback) {
    guardVoid(__func__, [&] { engine().setBreakpointHitCallback(callback); });
}

char* ostrevo_get_all_breakpoint_rules(void) {
    return guardString(__func__, [&] { return engine().allBreakpointRules(); });
}

int32_t ostrevo_add_breakpoint_rule(const char* rule_json) {
    return guardStatus(__func__, [&] { return engine().addBreakpointRule(rule_json); });
}

int32_t ostrevo_remove_breakpoint_rule(const char* rule_id) {
    return guardStatus(__func__, [&] { return engine().removeBreakpointRule(rule_id); });
}

char* ostrevo_breakpoint_rule_matching_entry_id(const char* entry_id) {
    return guardString(__func__, [&] { return engine().breakpointRuleMatchingEntryId(entry_id); });
}

char* ostrevo_breakpoint_rule_matching_entry(const char* entry_json) {
    return guardString(__func__, [&] { return engine().breakpointRuleMatchingEntry(entry_json); });
}

int32_t ostrevo_execute_breakpoint(const char* paused_id, const char* request_json) {
    return guardStatus(__func__, [&] { return engine().executeBreakpoint(paused_id, request_json); });
}

int32_t ostrevo_execute_response_breakpoint(const char* paused_id, const char* response_json) {
    return guardStatus(__func__,
                       [&] { return engine().executeResponseBreakpoint(paused_id, response_json); });
}

int32_t ostrevo_abort_breakpoint(const char* paused_id) {
    return guardStatus(__func__, [&] { return engine().abortBreakpoint(paused_id); });
}

int32_t ostrevo_clear_mappings(void) {
    return guardStatus(__func__, [&] { return engine().clearMappings(); });
}

int32_t ostrevo_add_mapping(const char* mapping_json) {
    return guardStatus(__func__, [&] { return engine().addMapping(mapping_json); });
}

int32_t ostrevo_remove_mapping(const char* mapping_id) {
    return guardStatus(__func__, [&] { return engine().removeMapping(mapping_id); });
}

char* ostrevo_get_all_mappings(void) {
    return guardString(__func__, [&] { return engine().allMappings(); });
}

int32_t ostrevo_set_map_remote_rules(const char* rules_json) {
    return guardStatus(__func__, [&] { return engine().setRuleSet(RuleSetKind::MapRemote, rules_json); });
}

int32_t ostrevo_set_block_rules(const char* rules_json) {
    return guardStatus(__func__, [&] { return engine().setRuleSet(RuleSetKind::Block, rules_json); });
}

int32_t ostrevo_set_rewrite_rules(const char* rules_json) {
    return guardStatus(__func__, [&] { return engine().setRuleSet(RuleSetKind::Rewrite, rules_json); });
}

void ostrevo_set_script_request_hook(ostrevo_script_request_hook hook) {
    guardVoid(__func__, [&] { engine().setScriptRequestHook(hook); });
}

void ostrevo_set_script_response_hook(ostrevo_script_response_hook hook) {
    guardVoid(__func__, [&] { engine().setScriptResponseHook(hook); });
}

int32_t ostrevo_set_script_url_patterns(const char* scripts_json_or_null) {
    return guardStatus(__func__,
                       [&] { return engine().setRuleSet(RuleSetKind::ScriptScopes, scripts_json_or_null); });
}

int32_t ostrevo_set_upstream_proxy(const char* config_json_or_null) {
    return guardStatus(__func__, [&] { return engine().setUpstreamProxy(config_json_or_null); });
}

int32_t ostrevo_set_upstream_trust(const char* pem_bundle_or_null) {
    return guardStatus(__func__, [&] { return engine().setUpstreamTrust(pem_bundle_or_null); });
}

char* ostrevo_get_ws_frames(const char* entry_id) {
    if (!entry_id)
        return nullptr;
    return guardString(__func__, [&] { return engine().webSocketFrames(entry_id); });
}

int32_t ostrevo_init_request_executor(void) {
    return guardStatus(__func__, [] { return ostrevo::core::initRequestExecutor(); });
}

char* ostrevo_execute_request(const char* request_json, uint64_t timeout_seconds) {
    char* result = guardString(__func__, [&] {
        return engine().executeRequest(request_json ? std::string_view(request_json) : std::string_view(),
                                       timeout_seconds);
    });
    // The caller always gets an answer it can classify.
    return result ? result : copyOut(std::string(R"({"error":"Execution failed: internal error"})"));
}

char* ostrevo_take_write_error(void) {
    return guardString(__func__, []() -> std::optional<std::string> {
        const auto failure = ostrevo::core::takeLastWriteFailure();
        if (!failure)
            return std::nullopt;
        return nlohmann::json{{"file", failure->path}, {"reason", failure->reason}}.dump();
    });
}

char* ostrevo_postman_workspace_load(void) {
    return guardString(__func__, [] { return engine().loadSavedRequests(); });
}

int32_t ostrevo_postman_workspace_save(const char* drafts_json) {
    return guardStatus(__func__, [&] { return engine().saveSavedRequests(drafts_json); });
}

char* ostrevo_postman_group_drafts(const char* drafts_json, const char* search_text) {
    return guardString(__func__, [&] {
        return drafts_json ? ostrevo::core::groupSavedRequests(drafts_json, search_text ? search_text : "")
                           : std::nullopt;
    });
}

char* ostrevo_postman_build_request(const char* payload_json) {
    return guardString(
        __func__, [&] { return ostrevo::core::buildApiClientRequest(payload_json ? payload_json : ""); });
}

} // extern "C"

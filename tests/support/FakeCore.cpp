#include "FakeCore.h"

#include "FakeCoreState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace fakecore;

namespace {

enum class Kind { Status, Text, Buffer, Number, Void };

const std::map<std::string, Kind>& functionKinds() {
    static const std::map<std::string, Kind> kinds = {
        {"ostrevo_set_ssl_mitm_rules_path", Kind::Status},
        {"ostrevo_init", Kind::Status},
        {"ostrevo_start", Kind::Status},
        {"ostrevo_stop", Kind::Status},
        {"ostrevo_get_start_error", Kind::Text},
        {"ostrevo_take_write_error", Kind::Text},
        {"ostrevo_get_port", Kind::Number},
        {"ostrevo_set_traffic_callback", Kind::Void},
        {"ostrevo_get_filtered_traffic", Kind::Buffer},
        {"ostrevo_get_entry", Kind::Text},
        {"ostrevo_clear_traffic", Kind::Status},
        {"ostrevo_free_string", Kind::Void},
        {"ostrevo_free_buffer", Kind::Void},
        {"ostrevo_get_last_push_number", Kind::Number},
        {"ostrevo_check_vpn", Kind::Text},
        {"ostrevo_get_network_latency_ms", Kind::Number},
        {"ostrevo_set_network_latency_ms", Kind::Void},
        {"ostrevo_get_packet_loss_percent", Kind::Number},
        {"ostrevo_set_packet_loss_percent", Kind::Void},
        {"ostrevo_get_body_file_limit", Kind::Number},
        {"ostrevo_set_body_file_limit", Kind::Void},
        {"ostrevo_take_body_file_notice", Kind::Text},
        {"ostrevo_decode_entry_body", Kind::Text},
        {"ostrevo_normalize_http_response_json", Kind::Text},
        {"ostrevo_decode_grpc", Kind::Text},
        {"ostrevo_pin_pattern", Kind::Text},
        {"ostrevo_unpin_pattern", Kind::Status},
        {"ostrevo_restore_pattern", Kind::Status},
        {"ostrevo_set_filter_state", Kind::Status},
        {"ostrevo_get_ca_cert", Kind::Text},
        {"ostrevo_get_ssl_mitm_rules", Kind::Text},
        {"ostrevo_set_ssl_mitm_rules", Kind::Status},
        {"ostrevo_set_breakpoint_rules_path", Kind::Status},
        {"ostrevo_set_rules_changed_callback", Kind::Void},
        {"ostrevo_set_active_breakpoints_changed_callback", Kind::Void},
        {"ostrevo_set_breakpoint_callback", Kind::Void},
        {"ostrevo_get_all_breakpoint_rules", Kind::Text},
        {"ostrevo_add_breakpoint_rule", Kind::Status},
        {"ostrevo_remove_breakpoint_rule", Kind::Status},
        {"ostrevo_breakpoint_rule_matching_entry_id", Kind::Text},
        {"ostrevo_breakpoint_rule_matching_entry", Kind::Text},
        {"ostrevo_execute_breakpoint", Kind::Status},
        {"ostrevo_execute_response_breakpoint", Kind::Status},
        {"ostrevo_abort_breakpoint", Kind::Status},
        {"ostrevo_clear_mappings", Kind::Status},
        {"ostrevo_add_mapping", Kind::Status},
        {"ostrevo_remove_mapping", Kind::Status},
        {"ostrevo_get_all_mappings", Kind::Text},
        // clang-format off
#define FAKECORE_RULE_SETTER_KIND(setter) {#setter, Kind::Status},
        FAKECORE_RULE_SETTERS(FAKECORE_RULE_SETTER_KIND)
#undef FAKECORE_RULE_SETTER_KIND
        // clang-format on
        {"ostrevo_set_script_request_hook", Kind::Void},
        {"ostrevo_set_script_response_hook", Kind::Void},
        {"ostrevo_set_script_url_patterns", Kind::Status},
        {"ostrevo_set_upstream_proxy", Kind::Status},
        {"ostrevo_set_upstream_trust", Kind::Status},
        {"ostrevo_get_ws_frames", Kind::Text},
        {"ostrevo_init_request_executor", Kind::Status},
        {"ostrevo_execute_request", Kind::Text},
        {"ostrevo_postman_workspace_load", Kind::Text},
        {"ostrevo_postman_workspace_save", Kind::Status},
        {"ostrevo_postman_group_drafts", Kind::Text},
        {"ostrevo_postman_build_request", Kind::Text},
    };
    return kinds;
}

void requireKind(const std::string& function, std::initializer_list<Kind> allowed, const char* what) {
    const auto it = functionKinds().find(function);
    if (it == functionKinds().end()) {
        throw std::invalid_argument("FakeCore: no core function named " + function);
    }
    if (std::find(allowed.begin(), allowed.end(), it->second) == allowed.end()) {
        throw std::invalid_argument("FakeCore: " + function + " has no " + what);
    }
}

template <typename T> bool deliver(std::atomic<T>& slot, const std::string& payload) {
    const T callback = slot.load();
    if (!callback) {
        return false;
    }
    std::thread([callback, payload] { callback(payload.c_str()); }).join();
    return true;
}

} // namespace

FakeCore& FakeCore::instance() {
    static FakeCore* core = new FakeCore;
    return *core;
}

void FakeCore::reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.queuedReplies.clear();
    s.handlers.clear();
    s.replies.clear();
    s.queuedStatuses.clear();
    s.statuses.clear();
    s.numbers.clear();
    s.sslMitmRules.reset();
    for (const auto& [p, allocation] : s.live) {
        s.previousGeneration.insert(p);
    }
    s.live.clear();
    s.released.clear();
    s.releaseErrors.clear();
    s.trafficCallback = nullptr;
    s.pushSeq = 0;
    s.pushedList.clear();
    s.loseNextPush = false;
    s.rulesChangedCallback = nullptr;
    s.activeBreakpointsCallback = nullptr;
    s.breakpointCallback = nullptr;
    s.requestHook = nullptr;
    s.responseHook = nullptr;
}

void FakeCore::queueReply(const std::string& function, std::optional<std::string> reply) {
    requireKind(function, {Kind::Text, Kind::Buffer}, "text reply");
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.queuedReplies[function].push_back(std::move(reply));
}

void FakeCore::setReply(const std::string& function, std::optional<std::string> reply) {
    requireKind(function, {Kind::Text, Kind::Buffer}, "text reply");
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.replies[function] = std::move(reply);
}

void FakeCore::setHandler(const std::string& function, Handler handler) {
    requireKind(function, {Kind::Text, Kind::Buffer}, "text reply");
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (handler) {
        s.handlers[function] = std::move(handler);
    } else {
        s.handlers.erase(function);
    }
}

void FakeCore::queueStatus(const std::string& function, int32_t status) {
    requireKind(function, {Kind::Status}, "status result");
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.queuedStatuses[function].push_back(status);
}

void FakeCore::setStatus(const std::string& function, int32_t status) {
    requireKind(function, {Kind::Status}, "status result");
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.statuses[function] = status;
}

void FakeCore::setNumber(const std::string& function, uint64_t value) {
    requireKind(function, {Kind::Number}, "numeric result");
    storeNumber(function.c_str(), value);
}

std::vector<FakeCore::Call> FakeCore::calls() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.calls;
}

std::vector<FakeCore::Call> FakeCore::callsTo(const std::string& function) const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<Call> result;
    std::copy_if(s.calls.begin(), s.calls.end(), std::back_inserter(result),
                 [&](const Call& c) { return c.function == function; });
    return result;
}

size_t FakeCore::callCount(const std::string& function) const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<size_t>(
        std::count_if(s.calls.begin(), s.calls.end(), [&](const Call& c) { return c.function == function; }));
}

size_t FakeCore::outstandingAllocations() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.live.size();
}

std::vector<std::string> FakeCore::releaseErrors() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.releaseErrors;
}

std::vector<std::string> FakeCore::takeReleaseErrors() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.releaseErrors, {});
}

bool FakeCore::fireTraffic(const std::string& json) {
    const ostrevo_traffic_callback callback = state().trafficCallback.load();
    if (!callback) {
        return false;
    }
    std::thread([callback, json] {
        const std::vector<uint8_t> bytes(json.begin(), json.end());
        callback(bytes.data(), bytes.size());
    }).join();
    return true;
}

namespace {

// Numbers a push, applies it to the fake's list and answers whether it is delivered.
bool numberPush(State& s, const std::function<void(nlohmann::json&)>& apply) {
    std::lock_guard lock(s.mutex);
    nlohmann::json list = s.pushedList.empty() ? nlohmann::json::array() : nlohmann::json::parse(s.pushedList);
    apply(list);
    s.pushedList = list.dump();
    ++s.pushSeq;
    return !std::exchange(s.loseNextPush, false);
}

} // namespace

bool FakeCore::pushWholeList(const std::string& entriesJson) {
    if (!hasTrafficCallback()) {
        return false;
    }
    const nlohmann::json entries = nlohmann::json::parse(entriesJson);
    State& s = state();
    const bool delivered = numberPush(s, [&](nlohmann::json& list) { list = entries; });
    const nlohmann::json push = {{"seq", s.pushSeq}, {"entries", entries}};
    return !delivered || fireTraffic(push.dump());
}

bool FakeCore::pushChanges(const std::string& entriesJson, const std::vector<std::string>& removed, bool cleared) {
    if (!hasTrafficCallback()) {
        return false;
    }
    const nlohmann::json entries = nlohmann::json::parse(entriesJson);
    State& s = state();
    const bool delivered = numberPush(s, [&](nlohmann::json& list) {
        if (cleared) {
            list = nlohmann::json::array();
        }
        nlohmann::json kept = nlohmann::json::array();
        for (auto& e : list) {
            const bool dropped = std::find(removed.begin(), removed.end(), e["id"].get<std::string>()) != removed.end();
            const bool replaced = std::any_of(entries.begin(), entries.end(),
                                              [&](const nlohmann::json& n) { return n["id"] == e["id"]; });
            if (!dropped && !replaced) {
                kept.push_back(e);
            }
        }
        for (const auto& e : entries) {
            kept.push_back(e);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
            return a["request"]["timestamp"].get<double>() < b["request"]["timestamp"].get<double>();
        });
        list = std::move(kept);
    });
    nlohmann::json push = {{"seq", s.pushSeq}, {"after", s.pushSeq - 1}};
    if (cleared) {
        push["cleared"] = true;
    }
    push["removed"] = removed;
    push["entries"] = entries;
    return !delivered || fireTraffic(push.dump());
}

void FakeCore::loseNextPush() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loseNextPush = true;
}

uint64_t FakeCore::lastPushNumber() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.pushSeq;
}

bool FakeCore::fireRulesChanged(const std::string& json) {
    return deliver(state().rulesChangedCallback, json);
}

bool FakeCore::fireActiveBreakpoints(const std::string& json) {
    return deliver(state().activeBreakpointsCallback, json);
}

bool FakeCore::fireBreakpointHit(const std::string& json) {
    return deliver(state().breakpointCallback, json);
}

std::optional<std::string> FakeCore::callRequestHook(const std::string& requestJson) {
    const ostrevo_script_request_hook hook = state().requestHook.load();
    if (!hook) {
        return std::nullopt;
    }
    char* result = nullptr;
    std::thread([&] { result = hook(requestJson.c_str()); }).join();
    if (!result) {
        return std::nullopt;
    }
    std::string copy(result);
    std::free(result);
    return copy;
}

std::optional<std::string> FakeCore::callResponseHook(const std::string& requestJson,
                                                      const std::string& responseJson) {
    const ostrevo_script_response_hook hook = state().responseHook.load();
    if (!hook) {
        return std::nullopt;
    }
    char* result = nullptr;
    std::thread([&] { result = hook(requestJson.c_str(), responseJson.c_str()); }).join();
    if (!result) {
        return std::nullopt;
    }
    std::string copy(result);
    std::free(result);
    return copy;
}

bool FakeCore::hasTrafficCallback() const {
    return state().trafficCallback.load() != nullptr;
}
bool FakeCore::hasRulesChangedCallback() const {
    return state().rulesChangedCallback.load() != nullptr;
}
bool FakeCore::hasActiveBreakpointsCallback() const {
    return state().activeBreakpointsCallback.load() != nullptr;
}
bool FakeCore::hasBreakpointCallback() const {
    return state().breakpointCallback.load() != nullptr;
}
bool FakeCore::hasRequestHook() const {
    return state().requestHook.load() != nullptr;
}
bool FakeCore::hasResponseHook() const {
    return state().responseHook.load() != nullptr;
}

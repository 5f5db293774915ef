#include "FakeCore.h"

#include "ostrevo_core.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

using Args = FakeCore::Args;
using json = nlohmann::json;

enum class Kind { Status, Text, Buffer, Number, Void };

const std::map<std::string, Kind>& functionKinds() {
    static const std::map<std::string, Kind> kinds = {
        {"ostrevo_set_ssl_mitm_rules_path", Kind::Status},
        {"ostrevo_init", Kind::Status},
        {"ostrevo_start", Kind::Status},
        {"ostrevo_stop", Kind::Status},
        {"ostrevo_get_start_error", Kind::Text},
        {"ostrevo_get_port", Kind::Number},
        {"ostrevo_set_traffic_callback", Kind::Void},
        {"ostrevo_get_filtered_traffic", Kind::Buffer},
        {"ostrevo_get_entry", Kind::Text},
        {"ostrevo_clear_traffic", Kind::Status},
        {"ostrevo_free_string", Kind::Void},
        {"ostrevo_free_buffer", Kind::Void},
        {"ostrevo_check_vpn", Kind::Text},
        {"ostrevo_get_network_latency_ms", Kind::Number},
        {"ostrevo_set_network_latency_ms", Kind::Void},
        {"ostrevo_get_packet_loss_percent", Kind::Number},
        {"ostrevo_set_packet_loss_percent", Kind::Void},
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
        {"ostrevo_set_map_remote_rules", Kind::Status},
        {"ostrevo_set_block_rules", Kind::Status},
        {"ostrevo_set_rewrite_rules", Kind::Status},
        {"ostrevo_set_script_request_hook", Kind::Void},
        {"ostrevo_set_script_response_hook", Kind::Void},
        {"ostrevo_set_script_url_patterns", Kind::Status},
        {"ostrevo_set_upstream_proxy", Kind::Status},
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

enum class AllocationKind { String, Buffer };

struct Allocation {
    AllocationKind kind;
    std::string function;
};

struct State {
    mutable std::mutex mutex;
    std::vector<FakeCore::Call> calls;

    std::map<std::string, std::deque<std::optional<std::string>>> queuedReplies;
    std::map<std::string, FakeCore::Handler> handlers;
    std::map<std::string, std::optional<std::string>> replies;
    std::map<std::string, std::deque<int32_t>> queuedStatuses;
    std::map<std::string, int32_t> statuses;
    std::map<std::string, uint64_t> numbers;
    std::optional<std::string> sslMitmRules; // as last accepted

    std::unordered_map<void*, Allocation> live;
    std::unordered_map<void*, Allocation> released;
    // Handed out before the last reset and not yet released: a late release from an earlier test is fine.
    std::unordered_set<void*> previousGeneration;
    std::vector<std::string> releaseErrors;

    std::atomic<ostrevo_traffic_callback> trafficCallback{nullptr};
    std::atomic<ostrevo_json_callback> rulesChangedCallback{nullptr};
    std::atomic<ostrevo_json_callback> activeBreakpointsCallback{nullptr};
    std::atomic<ostrevo_json_callback> breakpointCallback{nullptr};
    std::atomic<ostrevo_script_request_hook> requestHook{nullptr};
    std::atomic<ostrevo_script_response_hook> responseHook{nullptr};
};

// Never destroyed: a callback or a late release racing process exit must not touch a dead object.
State& state() {
    static State* s = new State;
    return *s;
}

std::optional<std::string> text(const char* s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

std::optional<std::string> number(uint64_t value) {
    return std::to_string(value);
}

std::optional<std::string> pointerText(const void* p) {
    if (!p) {
        return std::nullopt;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return std::string(buffer);
}

template <typename F> std::optional<std::string> functionText(F* f) {
    return pointerText(reinterpret_cast<const void*>(f));
}

std::string describe(const void* p) {
    return pointerText(p).value_or("NULL");
}

void record(const char* function, Args args) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.push_back({function, std::move(args)});
}

uint64_t nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

using Default = std::function<std::optional<std::string>(const Args&)>;

// Queue, then handler, then set reply, then the default. The handler runs outside the lock so it may
// script FakeCore itself.
std::optional<std::string> resolveReply(const std::string& function, const Args& args,
                                        const Default& fallback) {
    State& s = state();
    FakeCore::Handler handler;
    {
        std::lock_guard lock(s.mutex);
        if (auto q = s.queuedReplies.find(function); q != s.queuedReplies.end() && !q->second.empty()) {
            auto reply = std::move(q->second.front());
            q->second.pop_front();
            return reply;
        }
        if (auto h = s.handlers.find(function); h != s.handlers.end()) {
            handler = h->second;
        } else if (auto r = s.replies.find(function); r != s.replies.end()) {
            return r->second;
        }
    }
    if (handler) {
        return handler(args);
    }
    return fallback(args);
}

int32_t resolveStatus(const std::string& function, int32_t fallback) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto q = s.queuedStatuses.find(function); q != s.queuedStatuses.end() && !q->second.empty()) {
        const int32_t status = q->second.front();
        q->second.pop_front();
        return status;
    }
    if (auto st = s.statuses.find(function); st != s.statuses.end()) {
        return st->second;
    }
    return fallback;
}

void track(void* p, AllocationKind kind, const char* function) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.released.erase(p); // the allocator may hand out a released address again
    s.live[p] = {kind, function};
}

char* allocateString(const char* function, const std::optional<std::string>& value) {
    if (!value) {
        return nullptr;
    }
    char* p = static_cast<char*>(std::malloc(value->size() + 1));
    if (!p) {
        return nullptr;
    }
    std::memcpy(p, value->data(), value->size());
    p[value->size()] = '\0';
    track(p, AllocationKind::String, function);
    return p;
}

uint8_t* allocateBuffer(const char* function, const std::optional<std::string>& value) {
    if (!value) {
        return nullptr;
    }
    const auto length = static_cast<uint32_t>(value->size());
    auto* p = static_cast<uint8_t*>(std::malloc(4 + value->size()));
    if (!p) {
        return nullptr;
    }
    p[0] = static_cast<uint8_t>(length & 0xff);
    p[1] = static_cast<uint8_t>((length >> 8) & 0xff);
    p[2] = static_cast<uint8_t>((length >> 16) & 0xff);
    p[3] = static_cast<uint8_t>((length >> 24) & 0xff);
    std::memcpy(p + 4, value->data(), value->size());
    track(p, AllocationKind::Buffer, function);
    return p;
}

const char* kindName(AllocationKind kind) {
    return kind == AllocationKind::String ? "string" : "buffer";
}

void release(const char* function, void* p, AllocationKind expected) {
    if (!p) {
        return;
    }
    State& s = state();
    bool freeIt = false;
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.live.find(p); it != s.live.end()) {
            if (it->second.kind != expected) {
                s.releaseErrors.push_back(std::string(function) + ": released the " +
                                          kindName(it->second.kind) + " returned by " + it->second.function +
                                          " with the wrong function");
            }
            s.released[p] = it->second;
            s.live.erase(it);
            freeIt = true;
        } else if (s.previousGeneration.erase(p) > 0) {
            freeIt = true;
        } else if (auto r = s.released.find(p); r != s.released.end()) {
            s.releaseErrors.push_back(std::string(function) + ": double release of the " +
                                      kindName(r->second.kind) + " returned by " + r->second.function);
        } else {
            s.releaseErrors.push_back(std::string(function) + ": release of unknown pointer " + describe(p) +
                                      " (never returned by the core)");
        }
    }
    // An unknown or already released pointer is never passed to free(): that would crash the test run.
    if (freeIt) {
        std::free(p);
    }
}

// A NULL where a string is required is an invalid argument, as at the real boundary.
int32_t status(const char* function, Args args, int32_t fallback = OSTREVO_OK) {
    const bool missing = std::any_of(args.begin(), args.end(), [](const auto& a) { return !a.has_value(); });
    record(function, args);
    return resolveStatus(function, missing ? OSTREVO_ERR_INVALID_ARGUMENT : fallback);
}

std::optional<std::string> none(const Args&) {
    return std::nullopt;
}

Default fixed(std::string value) {
    return [value = std::move(value)](const Args&) -> std::optional<std::string> { return value; };
}

char* textReply(const char* function, Args args, const Default& fallback) {
    record(function, args);
    return allocateString(function, resolveReply(function, args, fallback));
}

uint64_t numberValue(const char* function, uint64_t fallback) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.numbers.find(function);
    return it == s.numbers.end() ? fallback : it->second;
}

void storeNumber(const char* function, uint64_t value) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.numbers[function] = value;
}

const char* const kDefaultSslMitmRules = R"({"mode":"include_only","patterns":[]})";

// The accepted form of interception rules, or nullopt when the shape is wrong.
std::optional<std::string> canonicalSslMitmRules(const char* rulesJson) {
    if (!rulesJson) {
        return std::nullopt;
    }
    const json rules = json::parse(rulesJson, nullptr, false);
    if (!rules.is_object() || !rules.contains("mode") || !rules.contains("patterns")) {
        return std::nullopt;
    }
    const json& mode = rules["mode"];
    const json& patterns = rules["patterns"];
    if (!mode.is_string() || (mode != "include_only" && mode != "all_except_patterns") ||
        !patterns.is_array() ||
        !std::all_of(patterns.begin(), patterns.end(), [](const json& p) { return p.is_string(); })) {
        return std::nullopt;
    }
    return json{{"mode", mode}, {"patterns", patterns}}.dump();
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

// ---- control API ----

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

// ---- the C interface ----

extern "C" {

/* A. Session and traffic */

int32_t ostrevo_set_ssl_mitm_rules_path(const char* path) {
    const bool empty = path && *path == '\0';
    return status("ostrevo_set_ssl_mitm_rules_path", {text(path)},
                  empty ? OSTREVO_ERR_INVALID_ARGUMENT : OSTREVO_OK);
}

int32_t ostrevo_init(uint16_t port) {
    return status("ostrevo_init", {number(port)});
}

int32_t ostrevo_start(void) {
    return status("ostrevo_start", {});
}

int32_t ostrevo_stop(void) {
    return status("ostrevo_stop", {});
}

char* ostrevo_get_start_error(void) {
    return textReply("ostrevo_get_start_error", {}, none);
}

uint16_t ostrevo_get_port(void) {
    record("ostrevo_get_port", {});
    return static_cast<uint16_t>(numberValue("ostrevo_get_port", 9090));
}

void ostrevo_set_traffic_callback(ostrevo_traffic_callback callback) {
    record("ostrevo_set_traffic_callback", {functionText(callback)});
    state().trafficCallback = callback;
}

uint8_t* ostrevo_get_filtered_traffic(void) {
    const char* function = "ostrevo_get_filtered_traffic";
    record(function, {});
    return allocateBuffer(function, resolveReply(function, {}, fixed("[]")));
}

char* ostrevo_get_entry(const char* entry_id) {
    return textReply("ostrevo_get_entry", {text(entry_id)}, none);
}

int32_t ostrevo_clear_traffic(void) {
    return status("ostrevo_clear_traffic", {});
}

void ostrevo_free_string(char* text) {
    record("ostrevo_free_string", {pointerText(text)});
    release("ostrevo_free_string", text, AllocationKind::String);
}

void ostrevo_free_buffer(uint8_t* buffer) {
    record("ostrevo_free_buffer", {pointerText(buffer)});
    release("ostrevo_free_buffer", buffer, AllocationKind::Buffer);
}

/* B. Auxiliary services */

char* ostrevo_check_vpn(void) {
    return textReply("ostrevo_check_vpn", {}, fixed(R"({"is_active":false})"));
}

uint64_t ostrevo_get_network_latency_ms(void) {
    record("ostrevo_get_network_latency_ms", {});
    return numberValue("ostrevo_get_network_latency_ms", 0);
}

void ostrevo_set_network_latency_ms(uint64_t latency_ms) {
    record("ostrevo_set_network_latency_ms", {number(latency_ms)});
    storeNumber("ostrevo_get_network_latency_ms", std::min<uint64_t>(latency_ms, 60000));
}

uint64_t ostrevo_get_packet_loss_percent(void) {
    record("ostrevo_get_packet_loss_percent", {});
    return numberValue("ostrevo_get_packet_loss_percent", 0);
}

void ostrevo_set_packet_loss_percent(uint64_t percent) {
    record("ostrevo_set_packet_loss_percent", {number(percent)});
    storeNumber("ostrevo_get_packet_loss_percent", std::min<uint64_t>(percent, 100));
}

char* ostrevo_decode_entry_body(const char* entry_id) {
    return textReply("ostrevo_decode_entry_body", {text(entry_id)}, none);
}

// An already normalised response comes back unchanged.
char* ostrevo_normalize_http_response_json(const char* response_json) {
    return textReply("ostrevo_normalize_http_response_json", {text(response_json)},
                     [](const Args& args) { return args[0]; });
}

char* ostrevo_decode_grpc(const char* content_type, const uint8_t* body, size_t length) {
    std::optional<std::string> bytes;
    if (body) {
        bytes = std::string(reinterpret_cast<const char*>(body), length);
    }
    return textReply("ostrevo_decode_grpc", {text(content_type), bytes, number(length)}, none);
}

/* C. Pins and filter */

// A fresh pattern on every call, as the engine makes one.
char* ostrevo_pin_pattern(const char* name, const char* domain, const char* path_prefix) {
    return textReply(
        "ostrevo_pin_pattern", {text(name), text(domain), text(path_prefix)},
        [](const Args& args) -> std::optional<std::string> {
            if (!args[0] || !args[1]) {
                return std::nullopt;
            }
            json pattern = {
                {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()},
                {"name", *args[0]},
                {"domain", *args[1]},
            };
            if (args[2]) {
                pattern["path_prefix"] = *args[2];
            }
            pattern["created_at"] = nowMs();
            return pattern.dump();
        });
}

int32_t ostrevo_unpin_pattern(const char* pattern_id) {
    return status("ostrevo_unpin_pattern", {text(pattern_id)});
}

int32_t ostrevo_restore_pattern(const char* pattern_json) {
    return status("ostrevo_restore_pattern", {text(pattern_json)});
}

int32_t ostrevo_set_filter_state(const char* filter_json) {
    return status("ostrevo_set_filter_state", {text(filter_json)});
}

/* D. HTTPS interception and certificate authority */

char* ostrevo_get_ca_cert(void) {
    return textReply("ostrevo_get_ca_cert", {}, none);
}

char* ostrevo_get_ssl_mitm_rules(void) {
    return textReply("ostrevo_get_ssl_mitm_rules", {}, [](const Args&) -> std::optional<std::string> {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.sslMitmRules.value_or(kDefaultSslMitmRules);
    });
}

// Accepted rules are what the next read returns; refused ones leave the old rules in force.
int32_t ostrevo_set_ssl_mitm_rules(const char* rules_json) {
    const auto accepted = canonicalSslMitmRules(rules_json);
    const int32_t result = status("ostrevo_set_ssl_mitm_rules", {text(rules_json)},
                                  accepted ? OSTREVO_OK : OSTREVO_ERR_INVALID_ARGUMENT);
    if (accepted && (result == OSTREVO_OK || result == OSTREVO_ERR_IO)) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.sslMitmRules = accepted;
    }
    return result;
}

/* E. Breakpoints */

int32_t ostrevo_set_breakpoint_rules_path(const char* path) {
    return status("ostrevo_set_breakpoint_rules_path", {text(path)});
}

void ostrevo_set_rules_changed_callback(ostrevo_json_callback callback) {
    record("ostrevo_set_rules_changed_callback", {functionText(callback)});
    state().rulesChangedCallback = callback;
}

void ostrevo_set_active_breakpoints_changed_callback(ostrevo_json_callback callback) {
    record("ostrevo_set_active_breakpoints_changed_callback", {functionText(callback)});
    state().activeBreakpointsCallback = callback;
}

void ostrevo_set_breakpoint_callback(ostrevo_json_callback callback) {
    record("ostrevo_set_breakpoint_callback", {functionText(callback)});
    state().breakpointCallback = callback;
}

char* ostrevo_get_all_breakpoint_rules(void) {
    return textReply("ostrevo_get_all_breakpoint_rules", {}, fixed("[]"));
}

int32_t ostrevo_add_breakpoint_rule(const char* rule_json) {
    return status("ostrevo_add_breakpoint_rule", {text(rule_json)});
}

int32_t ostrevo_remove_breakpoint_rule(const char* rule_id) {
    return status("ostrevo_remove_breakpoint_rule", {text(rule_id)});
}

char* ostrevo_breakpoint_rule_matching_entry_id(const char* entry_id) {
    return textReply("ostrevo_breakpoint_rule_matching_entry_id", {text(entry_id)}, none);
}

char* ostrevo_breakpoint_rule_matching_entry(const char* entry_json) {
    return textReply("ostrevo_breakpoint_rule_matching_entry", {text(entry_json)}, none);
}

int32_t ostrevo_execute_breakpoint(const char* paused_id, const char* request_json) {
    return status("ostrevo_execute_breakpoint", {text(paused_id), text(request_json)});
}

int32_t ostrevo_execute_response_breakpoint(const char* paused_id, const char* response_json) {
    return status("ostrevo_execute_response_breakpoint", {text(paused_id), text(response_json)});
}

int32_t ostrevo_abort_breakpoint(const char* paused_id) {
    return status("ostrevo_abort_breakpoint", {text(paused_id)});
}

/* F. Map Local */

int32_t ostrevo_clear_mappings(void) {
    return status("ostrevo_clear_mappings", {});
}

int32_t ostrevo_add_mapping(const char* mapping_json) {
    return status("ostrevo_add_mapping", {text(mapping_json)});
}

int32_t ostrevo_remove_mapping(const char* mapping_id) {
    return status("ostrevo_remove_mapping", {text(mapping_id)});
}

// NULL, as the engine answers before the app has sent its rules: "[]" would wipe the app's stored list.
char* ostrevo_get_all_mappings(void) {
    return textReply("ostrevo_get_all_mappings", {}, none);
}

/* G. Map Remote */

int32_t ostrevo_set_map_remote_rules(const char* rules_json) {
    return status("ostrevo_set_map_remote_rules", {text(rules_json)});
}

/* H. Rewrite and block */

int32_t ostrevo_set_block_rules(const char* rules_json) {
    return status("ostrevo_set_block_rules", {text(rules_json)});
}

int32_t ostrevo_set_rewrite_rules(const char* rules_json) {
    return status("ostrevo_set_rewrite_rules", {text(rules_json)});
}

/* I. Scripts */

void ostrevo_set_script_request_hook(ostrevo_script_request_hook hook) {
    record("ostrevo_set_script_request_hook", {functionText(hook)});
    state().requestHook = hook;
}

void ostrevo_set_script_response_hook(ostrevo_script_response_hook hook) {
    record("ostrevo_set_script_response_hook", {functionText(hook)});
    state().responseHook = hook;
}

/* J. Upstream proxy */

// NULL is the valid "no upstream" here, so it is not an invalid argument.
int32_t ostrevo_set_script_url_patterns(const char* scripts_json_or_null) {
    record("ostrevo_set_script_url_patterns", {text(scripts_json_or_null)});
    return resolveStatus("ostrevo_set_script_url_patterns", OSTREVO_OK);
}

int32_t ostrevo_set_upstream_proxy(const char* config_json_or_null) {
    record("ostrevo_set_upstream_proxy", {text(config_json_or_null)});
    return resolveStatus("ostrevo_set_upstream_proxy", OSTREVO_OK);
}

/* K. WebSocket */

char* ostrevo_get_ws_frames(const char* entry_id) {
    return textReply("ostrevo_get_ws_frames", {text(entry_id)}, none);
}

/* L. Request executor */

int32_t ostrevo_init_request_executor(void) {
    return status("ostrevo_init_request_executor", {});
}

// An empty 200 answer unless scripted.
char* ostrevo_execute_request(const char* request_json, uint64_t timeout_seconds) {
    return textReply("ostrevo_execute_request", {text(request_json), number(timeout_seconds)},
                     [](const Args& args) -> std::optional<std::string> {
                         if (!args[0]) {
                             return json{{"error", "Execution failed: no request"}}.dump();
                         }
                         return json{{"status_code", 200},    {"status_text", "OK"},
                                     {"version", "HTTP/1.1"}, {"headers", json::object()},
                                     {"body", json::array()}, {"timestamp", nowMs()}}
                             .dump();
                     });
}

/* M. API-client store and request builder */

char* ostrevo_postman_workspace_load(void) {
    return textReply("ostrevo_postman_workspace_load", {}, fixed("[]"));
}

int32_t ostrevo_postman_workspace_save(const char* drafts_json) {
    return status("ostrevo_postman_workspace_save", {text(drafts_json)});
}

char* ostrevo_postman_group_drafts(const char* drafts_json, const char* search_text) {
    return textReply("ostrevo_postman_group_drafts", {text(drafts_json), text(search_text)},
                     [](const Args& args) -> std::optional<std::string> {
                         if (!args[0]) {
                             return std::nullopt;
                         }
                         return "[]";
                     });
}

// The method and URL as given, nothing else: enough for a send to reach the runner.
char* ostrevo_postman_build_request(const char* payload_json) {
    return textReply(
        "ostrevo_postman_build_request", {text(payload_json)},
        [](const Args& args) -> std::optional<std::string> {
            if (!args[0]) {
                return std::nullopt;
            }
            const json payload = json::parse(*args[0], nullptr, false);
            if (!payload.is_object() || !payload.contains("method") || !payload.contains("url") ||
                !payload["method"].is_string() || !payload["url"].is_string()) {
                return std::nullopt;
            }
            std::string method = payload["method"].get<std::string>();
            const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
            method.erase(method.begin(), std::find_if_not(method.begin(), method.end(), blank));
            method.erase(std::find_if_not(method.rbegin(), method.rend(), blank).base(), method.end());
            std::transform(method.begin(), method.end(), method.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            return json{{"method", method.empty() ? "GET" : method},
                        {"url", payload["url"]},
                        {"path", "/"},
                        {"version", "HTTP/1.1"},
                        {"headers", json::object()},
                        {"body", json::array()},
                        {"timestamp", nowMs()}}
                .dump();
        });
}

} // extern "C"

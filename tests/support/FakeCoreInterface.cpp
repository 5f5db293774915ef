// The ostrevo_* functions of the C interface, answered from FakeCore's scripts and defaults.
#include "FakeCoreState.h"

#include "Traffic/TrafficRowHeaders.h"
#include "ostrevo_core.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <vector>

using namespace fakecore;

namespace {

using json = nlohmann::json;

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

// The elements of a JSON array as their exact text; nullopt when text is not an array.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
    };
    skipSpace();
    if (i >= text.size() || text[i] != '[') {
        return std::nullopt;
    }
    ++i;
    std::vector<std::string_view> elements;
    std::size_t start = i;
    int depth = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                i += text[i] == '\\' ? 1 : 0;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == ',' || c == ']') && depth == 0) {
            std::string_view element = text.substr(start, i - start);
            while (!element.empty() && isSpace(element.front())) {
                element.remove_prefix(1);
            }
            while (!element.empty() && isSpace(element.back())) {
                element.remove_suffix(1);
            }
            if (!element.empty()) {
                elements.push_back(element);
            } else if (c == ',' || !elements.empty()) {
                return std::nullopt;
            }
            if (c == ']') {
                ++i;
                skipSpace();
                return i == text.size() ? std::optional(elements) : std::nullopt;
            }
            start = i + 1;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::nullopt;
}

void appendLittleEndian(std::string& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The number an entry's id "e<n>" stands for; 0 for an id of another shape or none.
uint64_t entryNumber(std::string_view element) {
    const json entry = json::parse(element, nullptr, false);
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
        return 0;
    }
    const std::string id = entry["id"].get<std::string>();
    if (id.size() < 2 || id.size() > 20 || id[0] != 'e' || (id[1] == '0' && id.size() > 2) ||
        !std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoull(id.substr(1));
}

// An entry's row text (ostrevo_core.h): without the headers a row of the list does not read; its bytes as
// they stand when it has none of those.
std::string rowTextOf(std::string_view element) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::parse(element, nullptr, false);
    if (!entry.is_object()) {
        return std::string(element);
    }
    bool dropped = false;
    for (const char* side : {"request", "response"}) {
        if (!entry.contains(side) || !entry[side].is_object() || !entry[side].contains("headers") ||
            !entry[side]["headers"].is_object()) {
            continue;
        }
        auto& headers = entry[side]["headers"];
        const bool response = std::string_view(side) == "response";
        for (auto it = headers.begin(); it != headers.end();) {
            const bool keeps = response ? TrafficRowHeaders::keepsResponseHeader(std::string_view(it.key()))
                                        : TrafficRowHeaders::keepsRequestHeader(std::string_view(it.key()));
            if (keeps) {
                ++it;
            } else {
                it = headers.erase(it);
                dropped = true;
            }
        }
    }
    return dropped ? entry.dump() : std::string(element);
}

// The rows form (ostrevo_core.h) of a JSON array of entries, each in its row text behind the key of its whole
// text, the held ones without text. Text that is no array gives a record longer than the buffer, which no
// reader takes.
std::string rowsFormOf(std::string_view list, const std::vector<uint64_t>& heldKeys) {
    std::string out;
    const auto elements = arrayElements(list);
    if (!elements) {
        appendLittleEndian(out, 0, 8);
        appendLittleEndian(out, 0, 8);
        appendLittleEndian(out, 0xffffffffu, 4);
        return out;
    }
    for (const std::string_view element : *elements) {
        const uint64_t key = ostrevo_row_key(reinterpret_cast<const uint8_t*>(element.data()), element.size());
        const bool held = std::find(heldKeys.begin(), heldKeys.end(), key) != heldKeys.end();
        const std::string text = held ? std::string() : rowTextOf(element);
        appendLittleEndian(out, entryNumber(element), 8);
        appendLittleEndian(out, key, 8);
        appendLittleEndian(out, text.size(), 4);
        out.append(text);
    }
    return out;
}

} // namespace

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

char* ostrevo_take_write_error(void) {
    return textReply("ostrevo_take_write_error", {}, none);
}

uint16_t ostrevo_get_port(void) {
    record("ostrevo_get_port", {});
    return static_cast<uint16_t>(numberValue("ostrevo_get_port", 9090));
}

void ostrevo_set_traffic_callback(ostrevo_traffic_callback callback) {
    record("ostrevo_set_traffic_callback", {functionText(callback)});
    state().trafficCallback = callback;
}

namespace {

// Both list reads are one scripted list, recorded as "ostrevo_get_filtered_traffic" with {form, held
// count}: form 0 the JSON array, 1 the rows form.
uint8_t* filteredTraffic(bool rowsForm, const uint64_t* held_keys, size_t held_count) {
    const char* function = "ostrevo_get_filtered_traffic";
    const uint32_t form = rowsForm ? 1 : 0;
    record(function, {number(form), number(held_keys ? held_count : 0)});
    std::string list;
    {
        std::lock_guard lock(state().mutex);
        list = state().pushedList.empty() ? "[]" : state().pushedList;
    }
    // Scripts give the JSON array; the rows form is made from it, each entry's bytes as they stand there.
    std::optional<std::string> reply =
        resolveReply(function, {number(form), number(held_keys ? held_count : 0)}, fixed(list));
    if (reply && rowsForm) {
        reply = rowsFormOf(*reply, held_keys ? std::vector<uint64_t>(held_keys, held_keys + held_count)
                                             : std::vector<uint64_t>());
    }
    return allocateBuffer(function, reply);
}

} // namespace

uint8_t* ostrevo_get_filtered_traffic(void) {
    return filteredTraffic(false, nullptr, 0);
}

uint8_t* ostrevo_get_filtered_traffic_rows(const uint64_t* held_keys, size_t held_count) {
    return filteredTraffic(true, held_keys, held_count);
}

// The number taken before the list is: pushes made while a read is held follow it.
uint8_t* ostrevo_read_traffic_rows(const uint64_t* held_keys, size_t held_count, uint64_t* push_number) {
    if (!push_number) {
        return nullptr;
    }
    const uint64_t number = FakeCore::instance().lastPushNumber();
    uint8_t* buffer = filteredTraffic(true, held_keys, held_count);
    if (buffer) {
        *push_number = number;
    }
    return buffer;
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

uint64_t ostrevo_get_last_push_number(void) {
    record("ostrevo_get_last_push_number", {});
    // A push the fake lost on the way was still handed over as far as the engine knows.
    return FakeCore::instance().lastPushNumber();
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

uint64_t ostrevo_get_body_file_limit(void) {
    record("ostrevo_get_body_file_limit", {});
    return numberValue("ostrevo_get_body_file_limit", 20000000000ULL);
}

void ostrevo_set_body_file_limit(uint64_t bytes) {
    record("ostrevo_set_body_file_limit", {number(bytes)});
    if (bytes != 0) {
        storeNumber("ostrevo_get_body_file_limit", bytes);
    }
}

char* ostrevo_take_body_file_notice(void) {
    return textReply("ostrevo_take_body_file_notice", {}, none);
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

/* G, H. Map Remote, rewrite and block: one setter per rule kind */

#define FAKECORE_RULE_SETTER(setter)                                                                         \
    int32_t setter(const char* rules_json) {                                                                 \
        return status(#setter, {text(rules_json)});                                                          \
    }
FAKECORE_RULE_SETTERS(FAKECORE_RULE_SETTER)
#undef FAKECORE_RULE_SETTER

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

int32_t ostrevo_set_upstream_trust(const char* pem_bundle_or_null) {
    record("ostrevo_set_upstream_trust", {text(pem_bundle_or_null)});
    return resolveStatus("ostrevo_set_upstream_trust", OSTREVO_OK);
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

#ifndef OSTREVO_CORE_H
#define OSTREVO_CORE_H

#include <stddef.h>
#include <stdint.h>

#if defined(OSTREVO_CORE_BUILD)
#define OSTREVO_API __attribute__((visibility("default")))
#else
#define OSTREVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status results: 0 is success. */
#define OSTREVO_OK                    0
#define OSTREVO_ERR_INVALID_ARGUMENT (-1)
#define OSTREVO_ERR_NOT_INITIALIZED  (-2)
#define OSTREVO_ERR_IO               (-3)
#define OSTREVO_ERR_NOT_FOUND        (-4)
#define OSTREVO_ERR_TLS              (-5)
#define OSTREVO_ERR_INTERNAL         (-6)

/* Traffic pushes. Each push is one UTF-8 JSON object (exactly `length` bytes, no NUL), numbered: "seq"
 * goes up by one with every push delivered, for the life of the process.
 *  - Whole list: {"seq":N,"entries":[...]} -- every entry that passes the filter state, oldest first,
 *    snapshot form. The first push after a callback is registered is one, and so is the first push after
 *    a filter change (and after a burst of changes too long to name one by one), unless a numbered read
 *    (ostrevo_read_traffic_rows) came first. The push a filter change schedules waits a quarter of a second
 *    for that read: a listener reads the list after the change, and then the push names only what changed.
 *  - Changes: {"seq":N,"after":N-1,"cleared":true,"removed":["e7",...],"entries":[...]} -- what changed
 *    since push N-1: "cleared" (only when true) drops every entry held before; "removed" names entries
 *    that are no longer in the list (they no longer pass the filter); "entries" holds the current version,
 *    snapshot form, of each entry stored or changed since, oldest first, to add or to replace by "id". A
 *    push with nothing to say is not sent.
 * A reader that holds push M and receives a change push whose "after" is not M has missed one: it reads
 * the whole list with ostrevo_get_filtered_traffic (the bare JSON array) or its rows form
 * (ostrevo_get_filtered_traffic_rows) and applies the change pushes that follow. Change pushes built
 * before that read and delivered after it are applied as usual: each carries entries as they stood when
 * it was built, and the next push carries what changed since.
 * A bare JSON array in a push is a whole list without a number. */
typedef void  (*ostrevo_traffic_callback)(const uint8_t* json_bytes, size_t length);
typedef void  (*ostrevo_json_callback)(const char* json);
typedef char* (*ostrevo_script_request_hook)(const char* request_json);
typedef char* (*ostrevo_script_response_hook)(const char* request_json, const char* response_json);

/* A. Session and traffic */
OSTREVO_API int32_t  ostrevo_set_ssl_mitm_rules_path(const char* path);
OSTREVO_API int32_t  ostrevo_init(uint16_t port);
OSTREVO_API int32_t  ostrevo_start(void);
OSTREVO_API int32_t  ostrevo_stop(void);
OSTREVO_API char*    ostrevo_get_start_error(void);
/* The engine's last failed file write (rules, the API-client workspace, the CA), for the app to tell the
 * user after a call answered OSTREVO_ERR_IO: {"file":"/path/name.json","reason":"No space left on device"}.
 * Taking it clears it; NULL when no write has failed since. Free with ostrevo_free_string. */
OSTREVO_API char* ostrevo_take_write_error(void);
OSTREVO_API uint16_t ostrevo_get_port(void);
OSTREVO_API void     ostrevo_set_traffic_callback(ostrevo_traffic_callback callback);
OSTREVO_API uint8_t* ostrevo_get_filtered_traffic(void);
/* The same list (as it passes the filter state, oldest first) in the rows form, for the traffic list's
 * rows, in a length-prefixed buffer like ostrevo_get_filtered_traffic's (4-byte little-endian count, then
 * that many bytes; free with ostrevo_free_buffer; NULL on failure). One record per entry, back to back, no
 * separators:
 *   8 bytes  the entry's number, little-endian: its "id" is "e" followed by it in decimal (0: an id of
 *            another shape)
 *   8 bytes  the key of this version: ostrevo_row_key of its JSON, little-endian
 *   4 bytes  n, little-endian
 *   n bytes  the entry's row text; none (n = 0) when the key is one of held_keys
 * The row text is the entry's JSON object, snapshot form, as pushes carry it, but for the headers: in the
 * request's and the response's "headers" only those a row of the traffic list reads are written (the
 * request's Content-Type, Accept, User-Agent, X-App-Name, App-Name, X-Client-Name and any whose name holds
 * "graphql" or begins with "x-apollo-"; the response's Content-Type; names in any case; a name that is
 * escaped, not ASCII or over 64 bytes may be written too). The key is still that of the whole snapshot JSON,
 * so a row read from a row text and one read from a push of the same version have the same key. The text of
 * an entry in full (every header, the bodies) is read with ostrevo_get_entry.
 * held_keys: the keys of the rows the caller holds (held_count of them, any order; NULL when none). An
 * entry version's JSON never changes, so a reader holding the row read from the text of a key takes it
 * again by number and key, and the engine writes only the entries it does not hold. */
OSTREVO_API uint8_t* ostrevo_get_filtered_traffic_rows(const uint64_t* held_keys, size_t held_count);
/* The rows form (as ostrevo_get_filtered_traffic_rows) read by the traffic listener as its whole list: the
 * read stands for a whole-list push. *push_number gets the number of the last push made before it; the
 * read holds what that push and every one before it carried, so the listener drops any push numbered up
 * to it (whole lists too) and applies the change pushes after it as usual. The push after it carries only
 * what changed since that push, with the filter state the read was built with: no whole list is made for
 * a filter change or a new callback the read came after. Change pushes built while the read is being built
 * may carry entries it holds already; applying them again changes nothing. NULL on failure (the next push
 * is then the whole list) or when push_number is NULL. */
OSTREVO_API uint8_t* ostrevo_read_traffic_rows(const uint64_t* held_keys, size_t held_count, uint64_t* push_number);
/* The key of an entry version's snapshot JSON in the rows form: never 0. */
static inline uint64_t ostrevo_row_key(const uint8_t* bytes, size_t length) {
    uint64_t h = 0xcbf29ce484222325ull ^ (uint64_t)length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word = 0;
        for (int k = 0; k < 8; ++k)
            word |= (uint64_t)bytes[i + k] << (8 * k);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < length; ++i)
        h = (h ^ bytes[i]) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h ? h : 1;
}
/* TrafficEntry keys beyond the shared shape, written only when true of the entry (both forms):
 *   "request_body_truncated"  bool  true: the request body was cut at the 16 MiB capture limit; "body" holds
 *                                   its first 16,777,216 bytes only
 *   "request_body_size"       u64   with it: the whole body's size in bytes as relayed (chunking removed)
 *   "response_body_truncated", "response_body_size": the same for the response body. */
OSTREVO_API char*    ostrevo_get_entry(const char* entry_id);
OSTREVO_API int32_t  ostrevo_clear_traffic(void);
OSTREVO_API void     ostrevo_free_string(char* text);
OSTREVO_API void     ostrevo_free_buffer(uint8_t* buffer);
/* The "seq" of the last traffic push delivered (its callback has returned); 0 before the first. Cheap, any
 * thread. A reader that has applied every push it was handed and holds a smaller number has missed one
 * (or could not read one): it reads the whole list as after a gap. An equal number means its list is the
 * engine's, so it needs no read. */
OSTREVO_API uint64_t ostrevo_get_last_push_number(void);

/* B. Auxiliary services: VPN, throttling, body decoding, normalisation, gRPC */
OSTREVO_API char*    ostrevo_check_vpn(void);
OSTREVO_API uint64_t ostrevo_get_network_latency_ms(void);
OSTREVO_API void     ostrevo_set_network_latency_ms(uint64_t latency_ms);
OSTREVO_API uint64_t ostrevo_get_packet_loss_percent(void);
OSTREVO_API void     ostrevo_set_packet_loss_percent(uint64_t percent);
/* The body file's limit in bytes: past it new bodies are not kept, each entry says so and capture goes on.
 * 0 sets the default: the smaller of 20 GB and a quarter of the free space of the data folder's disk, taken
 * when capture starts. Get answers the limit in force. */
OSTREVO_API uint64_t ostrevo_get_body_file_limit(void);
OSTREVO_API void     ostrevo_set_body_file_limit(uint64_t bytes);
/* Once the body file reached its limit: the text to tell the user ("Bodies are no longer kept: the body file
 * reached its limit of 20 GB"), given once until the traffic is cleared; NULL otherwise. Free with
 * ostrevo_free_string. */
OSTREVO_API char*    ostrevo_take_body_file_notice(void);
OSTREVO_API char*    ostrevo_decode_entry_body(const char* entry_id);
OSTREVO_API char*    ostrevo_normalize_http_response_json(const char* response_json);
OSTREVO_API char*    ostrevo_decode_grpc(const char* content_type, const uint8_t* body, size_t length);

/* C. Pins and filter */
OSTREVO_API char*    ostrevo_pin_pattern(const char* name, const char* domain, const char* path_prefix);
OSTREVO_API int32_t  ostrevo_unpin_pattern(const char* pattern_id);
OSTREVO_API int32_t  ostrevo_restore_pattern(const char* pattern_json);
OSTREVO_API int32_t  ostrevo_set_filter_state(const char* filter_json);

/* D. HTTPS interception and certificate authority */
OSTREVO_API char*    ostrevo_get_ca_cert(void);
OSTREVO_API char*    ostrevo_get_ssl_mitm_rules(void);
OSTREVO_API int32_t  ostrevo_set_ssl_mitm_rules(const char* rules_json);

/* E. Breakpoints */
OSTREVO_API int32_t  ostrevo_set_breakpoint_rules_path(const char* path);
OSTREVO_API void     ostrevo_set_rules_changed_callback(ostrevo_json_callback callback);
OSTREVO_API void     ostrevo_set_active_breakpoints_changed_callback(ostrevo_json_callback callback);
OSTREVO_API void     ostrevo_set_breakpoint_callback(ostrevo_json_callback callback);
OSTREVO_API char*    ostrevo_get_all_breakpoint_rules(void);
OSTREVO_API int32_t  ostrevo_add_breakpoint_rule(const char* rule_json);
OSTREVO_API int32_t  ostrevo_remove_breakpoint_rule(const char* rule_id);
OSTREVO_API char*    ostrevo_breakpoint_rule_matching_entry_id(const char* entry_id);
OSTREVO_API char*    ostrevo_breakpoint_rule_matching_entry(const char* entry_json);
OSTREVO_API int32_t  ostrevo_execute_breakpoint(const char* paused_id, const char* request_json);
OSTREVO_API int32_t  ostrevo_execute_response_breakpoint(const char* paused_id, const char* response_json);
OSTREVO_API int32_t  ostrevo_abort_breakpoint(const char* paused_id);

/* F. Map Local */
OSTREVO_API int32_t  ostrevo_clear_mappings(void);
OSTREVO_API int32_t  ostrevo_add_mapping(const char* mapping_json);
OSTREVO_API int32_t  ostrevo_remove_mapping(const char* mapping_id);
OSTREVO_API char*    ostrevo_get_all_mappings(void);

/* G. Map Remote */
OSTREVO_API int32_t  ostrevo_set_map_remote_rules(const char* rules_json);

/* H. Rewrite and block */
OSTREVO_API int32_t  ostrevo_set_block_rules(const char* rules_json);
OSTREVO_API int32_t  ostrevo_set_rewrite_rules(const char* rules_json);

/* I. Scripts */
OSTREVO_API void     ostrevo_set_script_request_hook(ostrevo_script_request_hook hook);
OSTREVO_API void     ostrevo_set_script_response_hook(ostrevo_script_response_hook hook);
/* The enabled scripts' [{"urlPattern", "method"?, "appliesTo"?}]: hooks are called (and bodies held for
   them) only for exchanges one of them could act on. NULL: every exchange, as without this call. */
OSTREVO_API int32_t  ostrevo_set_script_url_patterns(const char* scripts_json_or_null);

/* J. Upstream proxy and upstream trust */
OSTREVO_API int32_t  ostrevo_set_upstream_proxy(const char* config_json_or_null);
/* The certificates the user trusts for origins (their own or a company CA, from the custom-certificates
   sheet), as one PEM bundle; NULL or "" for none. Origins are then verified against the system store, the
   test anchors and these, by the forward path and the request executor alike. Each call replaces the whole
   set; connections opened afterwards follow it. Callable before ostrevo_init (kept for it) and at any time
   after; it loads the system store, so the app calls it off the main thread: at launch and whenever the
   sheet's trusted certificates change. OSTREVO_ERR_INVALID_ARGUMENT when the text holds no certificate (the
   previous set stays), OSTREVO_ERR_TLS when no client context can be made.
   An origin whose certificate still fails verification gets 502 with the reason phrase
   "Untrusted Certificate" (recorded as the entry's status_text) and a body naming the host and pointing at
   Setup -> Custom Certificates. */
OSTREVO_API int32_t  ostrevo_set_upstream_trust(const char* pem_bundle_or_null);

/* K. WebSocket */
OSTREVO_API char*    ostrevo_get_ws_frames(const char* entry_id);

/* L. Request executor */
OSTREVO_API int32_t  ostrevo_init_request_executor(void);
OSTREVO_API char*    ostrevo_execute_request(const char* request_json, uint64_t timeout_seconds);

/* M. API-client store and request builder */
OSTREVO_API char*    ostrevo_postman_workspace_load(void);
OSTREVO_API int32_t  ostrevo_postman_workspace_save(const char* drafts_json);
OSTREVO_API char*    ostrevo_postman_group_drafts(const char* drafts_json, const char* search_text);
OSTREVO_API char*    ostrevo_postman_build_request(const char* payload_json);

#ifdef __cplusplus
}
#endif
#endif

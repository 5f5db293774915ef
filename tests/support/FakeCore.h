#pragma once

// A second implementation of every ostrevo_* function, linked into the app's tests instead of the engine.
// It records each call, answers from scripts (or with valid, empty defaults), tracks every string and buffer
// it hands out, and delivers callbacks from a thread of its own, as the engine does.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class FakeCore {
public:
    using Args =
        std::vector<std::optional<std::string>>; // NULL C-string argument = nullopt; integers as decimal text
    struct Call {
        std::string function;
        Args args;
    };
    using Handler = std::function<std::optional<std::string>(const Args&)>;

    static FakeCore& instance();
    void reset(); // forget calls, scripts, callbacks, hooks, allocation records; defaults back

    // Replies of functions returning char* (and the JSON array inside the one buffer of
    // ostrevo_get_filtered_traffic, which ostrevo_get_filtered_traffic_rows and ostrevo_read_traffic_rows share
    // and make the rows form of; the latter answers the number of the last numbered push as its own;
    // both are recorded under the first name, args {form (0 JSON, 1 rows), held count}). Precedence per call: a
    // queued reply (used once), then a handler, then a
    // set reply, then the default. Naming a function that returns no text throws std::invalid_argument, so a
    // typo cannot go unnoticed.
    void queueReply(const std::string& function, std::optional<std::string> reply);
    void setReply(const std::string& function, std::optional<std::string> reply);
    void setHandler(const std::string& function, Handler handler);
    // Results of functions returning int32_t status; same precedence (queue, then set, then the default).
    void queueStatus(const std::string& function, int32_t status);
    void setStatus(const std::string& function, int32_t status);
    // Numeric getters: ostrevo_get_port (default 9090), ostrevo_get_network_latency_ms,
    // ostrevo_get_packet_loss_percent (what the matching setter last stored, 0 initially). The setters
    // overwrite a value given here, as they would in the engine.
    void setNumber(const std::string& function, uint64_t value);

    std::vector<Call> calls() const; // in order, all functions
    std::vector<Call> callsTo(const std::string& function) const;
    size_t callCount(const std::string& function) const;

    size_t outstandingAllocations() const;          // returned strings/buffers not yet released
    std::vector<std::string> releaseErrors() const; // double or unknown releases, described
    // Returns the release errors and forgets them (for tests that provoke one on purpose).
    std::vector<std::string> takeReleaseErrors();

    // Deliver to the registered callbacks from a new std::thread (joined before returning); false when none
    // is registered. fireTraffic passes the UTF-8 bytes and their length (no NUL counted).
    bool fireTraffic(const std::string& json);
    // Numbered pushes, as the engine sends them (ostrevo_core.h): the whole list (a JSON array of entries),
    // or what changed since the last numbered push (entries added or replaced by id, ids removed, everything
    // dropped first when cleared). The fake keeps the list they describe and answers
    // ostrevo_get_filtered_traffic with it unless a reply is scripted. False when no callback is registered.
    bool pushWholeList(const std::string& entriesJson);
    bool pushChanges(const std::string& entriesJson, const std::vector<std::string>& removed = {},
                     bool cleared = false);
    // The next numbered push is numbered and applied to the fake's list but never delivered, as one lost on
    // the way.
    void loseNextPush();
    // The number of the last numbered push (lost ones too); what ostrevo_get_last_push_number answers.
    uint64_t lastPushNumber() const;
    bool fireRulesChanged(const std::string& json);
    bool fireActiveBreakpoints(const std::string& json);
    bool fireBreakpointHit(const std::string& json);
    // Call the app's registered hooks from a foreign thread; return their strdup'd result (freed with
    // free()). nullopt when the hook answered NULL or none is registered.
    std::optional<std::string> callRequestHook(const std::string& requestJson);
    std::optional<std::string> callResponseHook(const std::string& requestJson,
                                                const std::string& responseJson);

    bool hasTrafficCallback() const;
    bool hasRulesChangedCallback() const;
    bool hasActiveBreakpointsCallback() const;
    bool hasBreakpointCallback() const;
    bool hasRequestHook() const;
    bool hasResponseHook() const;

private:
    FakeCore() = default;
};

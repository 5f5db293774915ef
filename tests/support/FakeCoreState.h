#pragma once

// What FakeCore's control API and its ostrevo_* functions share: the recorded calls, the scripted answers
// and the strings and buffers handed out, behind one lock.

#include "FakeCore.h"

#include "ostrevo_core.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The rule kinds the app sends whole, each as one JSON text through its own setter, one row each: FakeCore
// defines every setter and knows it as a status function from its row alone.
#define FAKECORE_RULE_SETTERS(ROW)                                                                           \
    ROW(ostrevo_set_map_remote_rules)                                                                        \
    ROW(ostrevo_set_block_rules)                                                                             \
    ROW(ostrevo_set_rewrite_rules)

namespace fakecore {

using Args = FakeCore::Args;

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
    // Numbered pushes: the last number, the list they describe (JSON text; empty before the first), and
    // whether the next one is lost.
    uint64_t pushSeq = 0;
    std::string pushedList;
    bool loseNextPush = false;
    std::atomic<ostrevo_json_callback> rulesChangedCallback{nullptr};
    std::atomic<ostrevo_json_callback> activeBreakpointsCallback{nullptr};
    std::atomic<ostrevo_json_callback> breakpointCallback{nullptr};
    std::atomic<ostrevo_script_request_hook> requestHook{nullptr};
    std::atomic<ostrevo_script_response_hook> responseHook{nullptr};
};

State& state();

// Argument texts as calls record them: NULL is nullopt.
std::optional<std::string> text(const char* s);
std::optional<std::string> number(uint64_t value);
std::optional<std::string> pointerText(const void* p);
template <typename F> std::optional<std::string> functionText(F* f) {
    return pointerText(reinterpret_cast<const void*>(f));
}
std::string describe(const void* p);

void record(const char* function, Args args);
uint64_t nowMs();

using Default = std::function<std::optional<std::string>(const Args&)>;

// Queue, then handler, then set reply, then the default. The handler runs outside the lock so it may
// script FakeCore itself.
std::optional<std::string> resolveReply(const std::string& function, const Args& args,
                                        const Default& fallback);
int32_t resolveStatus(const std::string& function, int32_t fallback);

// Copies handed to the caller, tracked until released with the matching function.
char* allocateString(const char* function, const std::optional<std::string>& value);
uint8_t* allocateBuffer(const char* function, const std::optional<std::string>& value);
void release(const char* function, void* p, AllocationKind expected);

// A NULL where a string is required is an invalid argument, as at the real boundary.
int32_t status(const char* function, Args args, int32_t fallback = OSTREVO_OK);
std::optional<std::string> none(const Args&);
Default fixed(std::string value);
char* textReply(const char* function, Args args, const Default& fallback);

uint64_t numberValue(const char* function, uint64_t fallback);
void storeNumber(const char* function, uint64_t value);

} // namespace fakecore

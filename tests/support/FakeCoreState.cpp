#include "FakeCoreState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fakecore {

namespace {

void track(void* p, AllocationKind kind, const char* function) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.released.erase(p); // the allocator may hand out a released address again
    s.live[p] = {kind, function};
}

const char* kindName(AllocationKind kind) {
    return kind == AllocationKind::String ? "string" : "buffer";
}

} // namespace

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

int32_t status(const char* function, Args args, int32_t fallback) {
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

} // namespace fakecore

// The threads script hooks run on: never the I/O threads nor the blocking pool, so a hook that takes its
// time holds up only the exchange waiting for it.
#pragma once

#include "base/Limits.h"
#include "pipeline/HookResult.h"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <memory>

namespace ostrevo::core::pipeline {

struct HookAnswer {
    HookResult result;    // what the hook returned (NULL too)
    bool stopped = false; // stop() came first: no answer, the exchange ends
};

class HookThreads {
public:
    explicit HookThreads(std::size_t maxThreads = limits::kHookThreads);
    // Stops; a hook still running finishes on its own thread and its result is freed there.
    ~HookThreads();
    HookThreads(const HookThreads&) = delete;
    HookThreads& operator=(const HookThreads&) = delete;

    // Runs hook on a free hook thread (a new one while fewer than the limit exist, else the first to come
    // free); the calling coroutine waits suspended and resumes on its own executor. Its executor must
    // outlive stop(). Keep the awaitable in a variable before co_await: g++ 12 may destroy temporaries of
    // a co_await expression (the std::function argument) twice.
    boost::asio::awaitable<HookAnswer> call(std::function<char*()> hook);

    // Every waiting call returns stopped at once, and so does every later one; results that come in late
    // are freed and dropped.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace ostrevo::core::pipeline

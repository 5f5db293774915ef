// Where script hooks get their threads: made when the first hook is called; stop releases every waiting
// exchange, and the next call after a restart gets fresh threads.
#pragma once

#include <memory>
#include <mutex>

namespace ostrevo::core::pipeline {

class HookThreads;

class HookThreadSource {
public:
    std::shared_ptr<HookThreads> threads();
    void stop();

private:
    std::mutex mutex_;
    std::shared_ptr<HookThreads> threads_;
};

} // namespace ostrevo::core::pipeline

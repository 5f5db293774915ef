#include "pipeline/HookThreadSource.h"

#include "pipeline/HookThreads.h"

namespace ostrevo::core::pipeline {

std::shared_ptr<HookThreads> HookThreadSource::threads() {
    std::lock_guard lock(mutex_);
    if (!threads_)
        threads_ = std::make_shared<HookThreads>();
    return threads_;
}

void HookThreadSource::stop() {
    std::shared_ptr<HookThreads> threads;
    {
        std::lock_guard lock(mutex_);
        threads = std::move(threads_);
    }
    if (threads)
        threads->stop();
}

} // namespace ostrevo::core::pipeline

#include "relay/CaptureBlocks.h"

#include "base/Limits.h"

#include <pthread.h>
#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ostrevo::core {

namespace {

// Filled in huge pages: faulting 16 MiB in 4 KiB pages one by one costs several times more.
void adviseHugePages(std::string& block) {
    constexpr std::uintptr_t huge = 2 * 1024 * 1024;
    const auto begin = reinterpret_cast<std::uintptr_t>(block.data());
    const auto first = (begin + huge - 1) & ~(huge - 1);
    const auto last = (begin + block.capacity()) & ~(huge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

class Preparer {
public:
    Preparer() : thread_([this] { run(); }) { thread_.detach(); }

    std::string take() {
        std::string block;
        {
            std::lock_guard lock(mutex_);
            if (!ready_.empty())
                block.swap(ready_);
            wanted_ = true;
        }
        // Taken or first wanted: the thread prepares the next one.
        wake_.notify_one();
        return block;
    }

private:
    void run() {
        // Else it would carry the name of the I/O thread that first asked for a block.
        ::pthread_setname_np(::pthread_self(), "ostrevo-blocks");
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return wanted_ && ready_.empty(); });
            }
            std::string block;
            block.reserve(limits::kCapturedBodyBytes);
            adviseHugePages(block);
            block.resize(limits::kCapturedBodyBytes);
            std::lock_guard lock(mutex_);
            ready_.swap(block);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::string ready_;
    bool wanted_ = false;
    std::thread thread_;
};

} // namespace

std::string CaptureBlocks::take() {
    // Never destroyed: its thread waits for work until the process ends.
    static auto* preparer = new Preparer;
    return preparer->take();
}

} // namespace ostrevo::core

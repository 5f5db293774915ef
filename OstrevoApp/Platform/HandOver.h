#pragma once

#include <functional>
#include <memory>
#include <utility>

// A block handed to another thread through Qt's event queue or a Qt thread pool. Qt is not built with
// ThreadSanitizer, so that one cannot see the locks that order the hand-over and would take each capture the
// receiving thread reads for a race. Under it, the block waits in a box that the sending side releases once
// filled and the running side acquires before running it; what Qt's templates copy in our code is only the
// box's address, written unwatched. Elsewhere the block goes as it is.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace Platform {

// Calls post with a block that runs block; post hands it to Qt.
template <class Post>
void handOver(std::function<void()> block, Post&& post) {
#if defined(__SANITIZE_THREAD__)
    auto* box = new std::function<void()>(std::move(block));
    __tsan_release(box);
    __tsan_ignore_thread_begin();
    post([box]() {
        __tsan_acquire(box);
        std::unique_ptr<std::function<void()>> owned(box);
        (*owned)();
    });
    __tsan_ignore_thread_end();
#else
    post(std::move(block));
#endif
}

} // namespace Platform

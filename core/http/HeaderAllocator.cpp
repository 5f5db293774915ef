#include "http/HeaderAllocator.h"

#include <new>

namespace ostrevo::core {

namespace {

// Sizes are rounded up to a multiple of the grain; a block larger than the largest (a long cookie, say)
// comes from malloc and goes back to it.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 512;
constexpr std::size_t kSizes = kLargest / kGrain;
// What a thread keeps at most: the heads of a few dozen connections at once.
constexpr std::size_t kKeptBytes = 128 * 1024;

static_assert(kGrain % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0);

struct FreeBlock {
    FreeBlock* next;
};

// A thread's lists, a plain thread-local (no guard); their end at thread exit is registered on the first
// block kept. The engine's library is linked by the programs that use it, not loaded later, so its
// thread-locals can sit in the static block: one instruction finds them rather than a call per block.
struct Lists {
    FreeBlock* first[kSizes];
    std::size_t keptBytes;
    bool started;
    bool gone; // the thread is exiting: blocks go back to malloc
};
[[gnu::tls_model("initial-exec")]] constinit thread_local Lists lists{};

struct ListsEnd {
    ~ListsEnd() {
        Lists& l = lists;
        l.gone = true;
        for (std::size_t i = 0; i < kSizes; ++i)
            while (FreeBlock* b = l.first[i]) {
                l.first[i] = b->next;
                ::operator delete(b, (i + 1) * kGrain);
            }
        l.keptBytes = 0;
        l.started = false;
    }
};

bool startHere(Lists& l) {
    if (l.gone)
        return false;
    thread_local ListsEnd end;
    (void)end;
    l.started = true;
    return true;
}

// Under AddressSanitizer every block goes to malloc, so that a use after release is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif

} // namespace

void* HeaderBlocks::take(std::size_t bytes) {
    // bytes - 1 wraps for 0, which goes to malloc.
    if (kKeep && bytes - 1 < kLargest) {
        const std::size_t size = (bytes - 1) / kGrain;
        Lists& l = lists;
        if (FreeBlock* b = l.first[size]) {
            l.first[size] = b->next;
            l.keptBytes -= (size + 1) * kGrain;
            return b;
        }
        return ::operator new((size + 1) * kGrain);
    }
    return ::operator new(bytes);
}

void HeaderBlocks::give(void* block, std::size_t bytes) noexcept {
    if (kKeep && bytes - 1 < kLargest) {
        const std::size_t size = (bytes - 1) / kGrain;
        const std::size_t rounded = (size + 1) * kGrain;
        Lists& l = lists;
        if (l.keptBytes + rounded <= kKeptBytes && (l.started || startHere(l))) {
            auto* b = static_cast<FreeBlock*>(block);
            b->next = l.first[size];
            l.first[size] = b;
            l.keptBytes += rounded;
            return;
        }
        ::operator delete(block, rounded);
        return;
    }
    ::operator delete(block, bytes);
}

} // namespace ostrevo::core

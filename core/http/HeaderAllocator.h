// Storage for the fields of the HTTP heads the engine parses and builds. Beast allocates each field line
// (and a request's target, a response's reason) on its own; a connection per request would otherwise take a
// dozen blocks from malloc and give them back. Blocks are kept on per-thread free lists by size and handed
// out again on that thread. The allocator has no state: a head moves between messages (and threads) freely,
// and a block let go on any thread joins that thread's lists, or goes back to malloc once they hold enough.
#pragma once

#include <cstddef>
#include <type_traits>

namespace ostrevo::core {

class HeaderBlocks {
public:
    // bytes aligned for any object.
    static void* take(std::size_t bytes);
    // A block from take, with the same bytes.
    static void give(void* block, std::size_t bytes) noexcept;
};

template <class T> class HeaderAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    HeaderAllocator() noexcept = default;
    template <class U> HeaderAllocator(const HeaderAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(HeaderBlocks::take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { HeaderBlocks::give(p, n * sizeof(T)); }

    template <class U> friend bool operator==(const HeaderAllocator&, const HeaderAllocator<U>&) noexcept {
        return true;
    }
};

} // namespace ostrevo::core

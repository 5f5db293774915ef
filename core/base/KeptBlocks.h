// Storage for a connection's large objects, kept by its thread for the next connection when let go. Blocks
// this size skip malloc's per-thread cache, and a coroutine frame holding them is too large for Asio to
// recycle: a connection per request would otherwise take several from malloc and give them back.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace ostrevo::core {

class KeptBlocks {
public:
    // size bytes aligned for any object: one this thread let go of that size when it kept one.
    static void* take(std::size_t size);
    static void give(void* block, std::size_t size) noexcept;

    // An empty read buffer with room for capacity bytes, its storage one this thread let go of when it kept one.
    static boost::beast::flat_buffer readBuffer(std::size_t capacity);
    // Keeps buffer's storage for readBuffer when it is capacity bytes.
    static void keep(boost::beast::flat_buffer& buffer, std::size_t capacity) noexcept;
};

template <class T>
struct KeptDelete {
    void operator()(T* object) const noexcept {
        object->~T();
        KeptBlocks::give(object, sizeof(T));
    }
};

template <class T>
using Kept = std::unique_ptr<T, KeptDelete<T>>;

template <class T, class... Args>
Kept<T> makeKept(Args&&... args) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    void* block = KeptBlocks::take(sizeof(T));
    try {
        return Kept<T>(new (block) T(std::forward<Args>(args)...));
    } catch (...) {
        KeptBlocks::give(block, sizeof(T));
        throw;
    }
}

} // namespace ostrevo::core

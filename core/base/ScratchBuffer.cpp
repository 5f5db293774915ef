#include "base/ScratchBuffer.h"

#include <array>

namespace ostrevo::core {

namespace {

// Enough for the connections an I/O thread opens and closes at about the same time; more are allocated and
// freed as before.
constexpr std::size_t kKeptPerThread = 4;

// Set once the thread's keep is gone (at thread exit): a buffer let go after that is freed at once.
thread_local bool keptGone = false;

struct Kept {
    std::array<char*, kKeptPerThread> bytes{};
    std::array<std::size_t, kKeptPerThread> sizes{};
    ~Kept() {
        keptGone = true;
        for (auto* b : bytes)
            delete[] b;
    }
};

Kept* keptHere() {
    if (keptGone)
        return nullptr;
    thread_local Kept kept;
    return &kept;
}

} // namespace

ScratchBuffer::ScratchBuffer(std::size_t size) : bytes_(nullptr), size_(size) {
    if (auto* kept = keptHere())
        for (std::size_t i = 0; i < kKeptPerThread; ++i)
            if (kept->bytes[i] && kept->sizes[i] == size) {
                bytes_ = kept->bytes[i];
                kept->bytes[i] = nullptr;
                return;
            }
    bytes_ = new char[size];
}

ScratchBuffer::~ScratchBuffer() {
    if (auto* kept = keptHere())
        for (std::size_t i = 0; i < kKeptPerThread; ++i)
            if (!kept->bytes[i]) {
                kept->bytes[i] = bytes_;
                kept->sizes[i] = size_;
                return;
            }
    delete[] bytes_;
}

} // namespace ostrevo::core

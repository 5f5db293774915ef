#include "base/KeptBlocks.h"

#include "base/ThreadKeep.h"

#include <array>

namespace ostrevo::core {

namespace {

// A few objects of each kind (session, parser, exchange, body buffer) for the connections a thread opens and
// closes at about the same time; more are allocated and freed as before.
constexpr std::size_t kBlocksPerThread = 12;

struct Blocks {
    std::array<void*, kBlocksPerThread> blocks{};
    std::array<std::size_t, kBlocksPerThread> sizes{};
    // Where a block goes when every place is taken: the newest are the likeliest to be asked for again.
    std::size_t replace = 0;
    // Empty ones have no storage.
    std::array<boost::beast::flat_buffer, kBlocksPerThread> readBuffers;
    ~Blocks() {
        for (auto* b : blocks)
            ::operator delete(b);
    }
};

// Each take and give asks for the thread's keep: one plain thread-local look-up.
constinit thread_local ThreadKeep blocksKeep = ThreadKeep::of<Blocks>();

Blocks* blocksHere() {
    return static_cast<Blocks*>(blocksKeep.here());
}

} // namespace

void* KeptBlocks::take(std::size_t size) {
    if (auto* kept = blocksHere())
        for (std::size_t i = 0; i < kBlocksPerThread; ++i)
            if (kept->blocks[i] && kept->sizes[i] == size) {
                void* block = kept->blocks[i];
                kept->blocks[i] = nullptr;
                return block;
            }
    return ::operator new(size);
}

void KeptBlocks::give(void* block, std::size_t size) noexcept {
    auto* kept = blocksHere();
    if (!kept) {
        ::operator delete(block);
        return;
    }
    for (std::size_t i = 0; i < kBlocksPerThread; ++i)
        if (!kept->blocks[i]) {
            kept->blocks[i] = block;
            kept->sizes[i] = size;
            return;
        }
    auto& slot = kept->blocks[kept->replace];
    ::operator delete(slot);
    slot = block;
    kept->sizes[kept->replace] = size;
    kept->replace = (kept->replace + 1) % kBlocksPerThread;
}

boost::beast::flat_buffer KeptBlocks::readBuffer(std::size_t capacity) {
    if (auto* kept = blocksHere())
        for (auto& b : kept->readBuffers)
            if (b.capacity() == capacity)
                return std::move(b);
    boost::beast::flat_buffer fresh;
    fresh.reserve(capacity);
    return fresh;
}

void KeptBlocks::keep(boost::beast::flat_buffer& buffer, std::size_t capacity) noexcept {
    if (buffer.capacity() != capacity)
        return;
    if (auto* kept = blocksHere())
        for (auto& b : kept->readBuffers)
            if (b.capacity() == 0) {
                buffer.clear();
                b = std::move(buffer);
                return;
            }
}

} // namespace ostrevo::core

// Payload texts of one direction packed into blocks that many frames share, so that recording a frame costs
// no allocation of its own and grows memory in large steps rather than a page at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ostrevo::core::ws {

// The full-size blocks of one connection, both directions. Once a connection keeps its most frames, each new
// frame drops an old one: a block no frame (nor any copy of the record) points into any more is filled
// again rather than fresh memory mapped, as writing into fresh pages costs many times the copy.
class TextBlockPool {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    TextBlockPool() = default;
    TextBlockPool(const TextBlockPool&) = delete;
    TextBlockPool& operator=(const TextBlockPool&) = delete;

    // A block of kBlockBytes: the oldest one nothing points into any more, else a fresh one.
    std::shared_ptr<char[]> take();
    // A block handed out by take() that its frames have filled; it comes back once they are gone.
    void giveBack(std::shared_ptr<char[]> block);

private:
    std::mutex mutex_;
    // Oldest first: frames are dropped in the order they came, so the front is freed first.
    std::vector<std::shared_ptr<char[]>> filled_;
};

class TextBlocks {
public:
    explicit TextBlocks(std::shared_ptr<TextBlockPool> pool = std::make_shared<TextBlockPool>());
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    // A copy of text that lives as long as the returned pointer (or any copy of it); null for an empty text.
    std::shared_ptr<const char> store(std::string_view text);

private:
    std::shared_ptr<TextBlockPool> pool_;
    std::shared_ptr<char[]> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

} // namespace ostrevo::core::ws

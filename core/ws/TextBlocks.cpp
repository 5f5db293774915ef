#include "ws/TextBlocks.h"

#include "store/SnapshotMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ostrevo::core::ws {

namespace {

// Blocks start small, so that a quiet connection holds little, and double up to the largest size, which stays
// under the allocator's threshold for a mapping of its own: a fresh mapping per block costs the relay more
// than it saves.
constexpr std::size_t kFirstTextBlock = 4096;
constexpr std::size_t kLargestTextBlock = TextBlockPool::kBlockBytes;
// Free blocks kept past the one reused: a burst of dropped frames (a large text pushing many small ones out)
// gives its memory back instead of holding it for frames that may never come.
constexpr std::size_t kSpareTextBlocks = 2;

std::shared_ptr<char[]> freshTextBlock(std::size_t size) {
    std::shared_ptr<char[]> block(new char[size]);
    // Frames fill the block one by one: its pages are mapped at once rather than a fault per page.
    prefaultPages(block.get(), size);
    return block;
}

} // namespace

std::shared_ptr<char[]> TextBlockPool::take() {
    std::shared_ptr<char[]> reused;
    std::vector<std::shared_ptr<char[]>> released;
    {
        std::lock_guard lock(mutex_);
        std::size_t spare = 0;
        for (auto it = filled_.begin(); it != filled_.end();) {
            // Only this list holds it: no frame points into it, and no new pointer can be made from nothing.
            if (it->use_count() != 1) {
                ++it;
                continue;
            }
            if (!reused) {
                reused = std::move(*it);
            } else if (spare < kSpareTextBlocks) {
                ++spare;
                ++it;
                continue;
            } else {
                released.push_back(std::move(*it));
            }
            it = filled_.erase(it);
        }
    }
    if (!reused)
        return freshTextBlock(kBlockBytes);
    // Pairs with the release of the last reader's reference: its reads of the old text come before these
    // writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return reused;
}

void TextBlockPool::giveBack(std::shared_ptr<char[]> block) {
    std::lock_guard lock(mutex_);
    filled_.push_back(std::move(block));
}

TextBlocks::TextBlocks(std::shared_ptr<TextBlockPool> pool) : pool_(std::move(pool)) {}

std::shared_ptr<const char> TextBlocks::store(std::string_view text) {
    if (text.empty())
        return nullptr;
    if (text.size() > capacity_ - used_) {
        // A text too large for a block gets one of its own, leaving the current block in use.
        if (text.size() > kLargestTextBlock / 2) {
            std::shared_ptr<char[]> own(new char[text.size()]);
            char* data = own.get();
            std::memcpy(data, text.data(), text.size());
            return std::shared_ptr<const char>(std::move(own), data);
        }
        if (capacity_ == kLargestTextBlock)
            pool_->giveBack(std::move(block_));
        capacity_ =
            std::max(text.size(), std::min(kLargestTextBlock, std::max(kFirstTextBlock, capacity_ * 2)));
        block_ = capacity_ == kLargestTextBlock ? pool_->take() : freshTextBlock(capacity_);
        used_ = 0;
    }
    char* at = block_.get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return std::shared_ptr<const char>(block_, at);
}

} // namespace ostrevo::core::ws

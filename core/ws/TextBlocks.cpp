#include "ws/TextBlocks.h"

#include "store/SnapshotMemory.h"

#include <algorithm>
#include <cstring>

namespace ostrevo::core::ws {

namespace {

// Blocks start small, so that a quiet connection holds little, and double up to the largest size, which stays
// under the allocator's threshold for a mapping of its own: a fresh mapping per block costs the relay more
// than it saves.
constexpr std::size_t kFirstBlock = 4096;
constexpr std::size_t kLargestBlock = 64 * 1024;

} // namespace

std::shared_ptr<const char> TextBlocks::store(std::string_view text) {
    if (text.empty())
        return nullptr;
    if (text.size() > capacity_ - used_) {
        // A text too large for a block gets one of its own, leaving the current block in use.
        if (text.size() > kLargestBlock / 2) {
            std::shared_ptr<char[]> own(new char[text.size()]);
            char* data = own.get();
            std::memcpy(data, text.data(), text.size());
            return std::shared_ptr<const char>(std::move(own), data);
        }
        capacity_ = std::max(text.size(), std::min(kLargestBlock, std::max(kFirstBlock, capacity_ * 2)));
        block_.reset(new char[capacity_]);
        // Frames fill the block one by one: its pages are mapped at once rather than a fault per page.
        prefaultPages(block_.get(), capacity_);
        used_ = 0;
    }
    char* at = block_.get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return std::shared_ptr<const char>(block_, at);
}

} // namespace ostrevo::core::ws

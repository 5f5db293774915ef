// Payload texts of one direction packed into blocks that many frames share, so that recording a frame costs
// no allocation of its own and grows memory in large steps rather than a page at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace ostrevo::core::ws {

class TextBlocks {
public:
    // A copy of text that lives as long as the returned pointer (or any copy of it); null for an empty text.
    std::shared_ptr<const char> store(std::string_view text);

private:
    std::shared_ptr<char[]> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

} // namespace ostrevo::core::ws

// A connection's buffer for body bytes on their way through: allocated once per connection and never filled
// with zeros first (every byte read from it was written by a read just before), which a std::vector<char> of
// that size would do for each new connection.
#pragma once

#include <cstddef>
#include <memory>

namespace ostrevo::core {

class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

} // namespace ostrevo::core

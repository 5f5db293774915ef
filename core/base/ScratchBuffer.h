// A connection's buffer for body bytes on their way through, never filled with zeros first (every byte read
// from it was written by a read just before), which a std::vector<char> of that size would do for each new
// connection. Its storage is one of the blocks its thread keeps for the next connection (KeptBlocks): a
// connection per request then neither allocates it nor has the allocator give it back and fault it in again.
#pragma once

#include <cstddef>

namespace ostrevo::core {

class ScratchBuffer {
public:
    explicit ScratchBuffer(std::size_t size);
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    char* data() { return bytes_; }
    std::size_t size() const { return size_; }

private:
    char* bytes_;
    std::size_t size_;
};

} // namespace ostrevo::core

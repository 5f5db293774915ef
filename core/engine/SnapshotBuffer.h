// The notifier's reusable snapshot buffer: grown when a push needs more, given back when the list has
// shrunk far below it, so a push does not allocate and fault in tens of megabytes every time while traffic
// flows. Once the list stops changing a large block is given back too: a long capture at rest does not
// hold a second copy of every entry's JSON.
#pragma once

#include <cstddef>

namespace ostrevo::core {

class SnapshotBuffer {
public:
    SnapshotBuffer() = default;
    ~SnapshotBuffer();
    SnapshotBuffer(const SnapshotBuffer&) = delete;
    SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;

    // Room for at least bytes; nullptr when memory runs out (the old block is kept then).
    char* reserve(std::size_t bytes);
    std::size_t capacity() const { return capacity_; }
    // Gives the block back when it holds more than keepBytes.
    void release(std::size_t keepBytes);

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

} // namespace ostrevo::core

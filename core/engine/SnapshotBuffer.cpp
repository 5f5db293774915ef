#include "engine/SnapshotBuffer.h"

#include "store/SnapshotMemory.h"

#include <cstdlib>

namespace ostrevo::core {

SnapshotBuffer::~SnapshotBuffer() {
    std::free(data_);
}

char* SnapshotBuffer::reserve(std::size_t bytes) {
    // Keep the block while it is no more than four times what is needed: a list that shrinks a little does
    // not give back memory it will want again at the next push.
    if (data_ && bytes <= capacity_ && bytes >= capacity_ / 4)
        return data_;
    const std::size_t wanted = bytes + bytes / 2 + 4096;
    auto* fresh = static_cast<char*>(std::malloc(wanted));
    if (!fresh)
        return bytes <= capacity_ ? data_ : nullptr;
    adviseHugePages(fresh, wanted);
    std::free(data_);
    data_ = fresh;
    capacity_ = wanted;
    return data_;
}

} // namespace ostrevo::core

#include "store/SnapshotBuffer.h"

#include "store/SnapshotMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace ostrevo::core {

namespace {
// Mapped directly, not through malloc: given back, the pages leave the process at once, and a freed block
// of this size would otherwise raise malloc's threshold for mapping blocks of the host's own.
char* mapBlock(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}
} // namespace

SnapshotBuffer::~SnapshotBuffer() {
    unmap();
}

void SnapshotBuffer::unmap() {
    if (data_)
        ::munmap(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

void SnapshotBuffer::release(std::size_t keepBytes) {
    if (!data_ || capacity_ <= keepBytes)
        return;
    unmap();
    setTracksEntries(false);
}

void SnapshotBuffer::setTracksEntries(bool on) {
    tracking_ = on;
    if (!on)
        std::vector<std::uint64_t>().swap(ends_);
}

char* SnapshotBuffer::extend(std::size_t bytes, std::size_t keptBytes) {
    // Keep the block while it is no more than four times what is needed: a list that shrinks a little does
    // not give back memory it will want again at the next push.
    if (data_ && bytes <= capacity_ && bytes >= capacity_ / 4)
        return data_;
    constexpr std::size_t kPage = 4096;
    const std::size_t wanted = (bytes + bytes / 2 + 2 * kPage) & ~(kPage - 1);
    auto* fresh = mapBlock(wanted);
    if (!fresh)
        return bytes <= capacity_ ? data_ : nullptr;
    adviseHugePages(fresh, wanted);
    if (data_ && keptBytes)
        std::memcpy(fresh, data_, std::min(keptBytes, capacity_));
    unmap();
    data_ = fresh;
    capacity_ = wanted;
    return data_;
}

} // namespace ostrevo::core

// The notifier's reusable snapshot buffer: grown when a push needs more, given back when the list has
// shrunk far below it, so a push does not allocate and fault in tens of megabytes every time while traffic
// flows. Once the list stops changing a large block is given back too: a long capture at rest does not
// hold a second copy of every entry's JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrevo::core {

class SnapshotBuffer {
public:
    SnapshotBuffer() = default;
    ~SnapshotBuffer();
    SnapshotBuffer(const SnapshotBuffer&) = delete;
    SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;

    // Room for at least bytes; nullptr when memory runs out (the old block is kept then).
    char* reserve(std::size_t bytes) { return extend(bytes, 0); }
    // The same, with the first keptBytes of the current text kept (copied over when the block changes).
    char* extend(std::size_t bytes, std::size_t keptBytes);
    std::size_t capacity() const { return capacity_; }
    // Gives the block back when it holds more than keepBytes (the text and its entry ends go with it).
    void release(std::size_t keepBytes);

    // Where the text ends after each entry, when the last build kept track of them: a build of the same
    // list rewrites only what follows its first changed entry.
    std::vector<std::uint64_t>& entryEnds() { return ends_; }
    bool tracksEntries() const { return tracking_; }
    void setTracksEntries(bool on);

private:
    void unmap();

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<std::uint64_t> ends_;
    bool tracking_ = false;
};

} // namespace ostrevo::core

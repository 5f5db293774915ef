// Captured bodies (and the text of entries past the memory budget) kept on disk instead of in memory: one
// append-only, owner-only file of the data folder, read back by offset.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrevo::core {

class BodyFile {
public:
    static constexpr const char* kFileName = "captured-bodies.bin";

    // Nothing is created until the first append. what names what it holds in the log ("body file").
    explicit BodyFile(std::filesystem::path path, std::string what = "body file");
    // Closes the file and removes its name when it still has one.
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    // Writes bytes after everything written so far; where they start, or nullopt when they could not be
    // written whole. After a failure nothing more is written: the disk is taken to be full. Bytes that would
    // take the file past limit are not written either, nor anything after them under that same limit
    // (reachedLimit()).
    std::optional<std::uint64_t> append(std::string_view bytes,
                                        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

    // Gathered writes: stage() places bytes as append() would and says where, but keeps small ones back until
    // commit(), which writes all it holds at once; large ones go at once, after what was held. Nothing reads
    // bytes before they are written. A mark taken before staging (with nothing staged) puts the file back
    // with rollBack(): bytes written since are given up and a failure since is forgotten, so the same bytes
    // may go again one by one.
    struct Mark {
        std::uint64_t end = 0;
        bool failed = false;
        std::optional<std::uint64_t> refusedAt;
    };
    Mark mark() const;
    std::optional<std::uint64_t> stage(std::string_view bytes,
                                       std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
    // False when the file did not take what was staged whole (it then takes nothing more, as after a failed
    // append).
    bool commit();
    void rollBack(const Mark& mark);
    // The size bytes written at offset at; nullopt when they cannot be read.
    std::optional<std::string> read(std::uint64_t at, std::uint32_t size) const;
    // The same into out; false when they cannot be read. Takes no lock: whole reads of many entries run on
    // several threads at once.
    bool readInto(std::uint64_t at, std::uint32_t size, char* out) const;
    // Removes the file's name; what it holds stays readable through the open file until it is destroyed.
    void unlink();
    bool failed() const;
    bool reachedLimit() const;

private:
    bool openLocked();
    std::optional<std::uint64_t> stageLocked(std::string_view bytes, std::uint64_t limit);
    bool writeLocked(std::string_view bytes, std::uint64_t at);
    bool commitLocked();

    const std::filesystem::path path_;
    const std::string what_;
    mutable std::mutex mutex_;
    // Written under mutex_, read without it: set once, and the end moves on only past bytes written whole.
    std::atomic<int> fd_{-1};
    std::atomic<std::uint64_t> end_{0};
    bool failed_ = false;
    // Bytes staged and not yet written; they go at end_.
    std::string staged_;
    std::optional<std::uint64_t> refusedAt_; // the limit a body met
    bool named_ = false;
};

} // namespace ostrevo::core

// A ring of bytes I/O threads copy their records into, one producer at a time, and the recorder's thread
// takes them from; and the futex word the recorder's thread sleeps on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ostrevo::core {

class RecordRing {
public:
    // Room for a few thousand records per thread: the recorder takes them every few milliseconds, sooner
    // when a ring fills.
    static constexpr std::size_t kBytes = std::size_t{512} << 10;
    // Written where a record no longer fits before the ring's end: the next one starts at its beginning.
    static constexpr std::uint32_t kWrap = 0xffffffffu;

    RecordRing();
    ~RecordRing();
    RecordRing(const RecordRing&) = delete;
    RecordRing& operator=(const RecordRing&) = delete;

    char* const data;
    std::atomic_flag busy = ATOMIC_FLAG_INIT; // one producer at a time
    alignas(64) std::atomic<std::uint64_t> head{0};
    alignas(64) std::atomic<std::uint64_t> tail{0};
};

// The recorder's thread sleeps on a word of its own rather than on a condition variable: glibc takes a
// condition variable's mutex back marked contended after every wait, so each turn paid a second system call
// to let it go.
namespace bell {

// Returns when the word no longer reads seen, once woken, or after most (none: no limit); early at times.
void sleepOn(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* most);
// Changes the word and wakes its sleeper.
void ring(std::atomic<std::uint32_t>& word);
// From now until at, for a sleep: none left when it has passed.
timespec until(std::chrono::steady_clock::time_point at);
bool sooner(const timespec& a, const timespec& b);

} // namespace bell

} // namespace ostrevo::core

#include "store/RecordRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ostrevo::core {

RecordRing::RecordRing() : data(static_cast<char*>(::operator new (kBytes, std::align_val_t{64}))) {
    // Touched here, once, so no I/O thread takes the first-touch faults.
    std::memset(data, 0, kBytes);
}

RecordRing::~RecordRing() {
    ::operator delete (data, std::align_val_t{64});
}

namespace bell {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);

void sleepOn(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* most) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, most, nullptr, 0);
}

void ring(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

timespec until(std::chrono::steady_clock::time_point at) {
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), at - std::chrono::steady_clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

bool sooner(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace bell

} // namespace ostrevo::core

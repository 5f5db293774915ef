#include "Traffic/TrafficRowChunk.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>

// Room for capacity rows; the first claimed of them are made. Claimed only grows while copies share it.
struct TrafficRowChunk::Rows {
    explicit Rows(std::size_t capacity)
        : capacity(capacity), room(std::allocator<TrafficRow>().allocate(capacity)) {}
    ~Rows() {
        std::destroy_n(room, claimed.load(std::memory_order_relaxed));
        std::allocator<TrafficRow>().deallocate(room, capacity);
    }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    const std::size_t capacity;
    TrafficRow* const room;
    std::atomic<std::size_t> claimed{0};
};

namespace {

constexpr std::size_t leastRoom = 8;

} // namespace

void TrafficRowChunk::reserve(std::size_t capacity) {
    if (capacity > (rows_ ? rows_->capacity : 0)) {
        regrow(capacity);
    }
}

bool TrafficRowChunk::claimNext() {
    if (!rows_ || size_ >= rows_->capacity) {
        return false;
    }
    if (rows_.use_count() == 1) {
        // Held alone: rows past ours belong to copies already let go.
        own();
        rows_->claimed.store(size_ + 1, std::memory_order_relaxed);
        return true;
    }
    std::size_t expected = size_;
    return rows_->claimed.compare_exchange_strong(expected, size_ + 1, std::memory_order_acq_rel);
}

void TrafficRowChunk::push_back(TrafficRow row) {
    if (!claimNext()) {
        regrow(std::max({size_ + 1, 2 * size_, rows_ ? rows_->capacity : leastRoom}));
        rows_->claimed.store(size_ + 1, std::memory_order_relaxed);
    }
    new (slots_ + size_) TrafficRow(std::move(row));
    ++size_;
}

void TrafficRowChunk::regrow(std::size_t capacity) {
    auto grown = std::make_shared<Rows>(std::max(capacity, size_));
    if (rows_ && rows_.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        std::uninitialized_move_n(slots_, size_, grown->room);
    } else {
        std::uninitialized_copy_n(slots_, size_, grown->room);
    }
    grown->claimed.store(size_, std::memory_order_relaxed);
    rows_ = std::move(grown);
    slots_ = rows_->room;
}

void TrafficRowChunk::own() {
    if (!rows_) {
        return;
    }
    if (rows_.use_count() != 1) {
        regrow(rows_->capacity);
        return;
    }
    // Another thread may just have let its copy go; what it did to the rows happened before.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::size_t claimed = rows_->claimed.load(std::memory_order_relaxed);
    std::destroy(slots_ + size_, slots_ + claimed);
    rows_->claimed.store(size_, std::memory_order_relaxed);
}

void TrafficRowChunk::insert(std::size_t at, TrafficRow row) {
    own();
    if (at == size_) {
        push_back(std::move(row));
        return;
    }
    if (size_ == rows_->capacity) {
        regrow(2 * size_);
    }
    new (slots_ + size_) TrafficRow(std::move(slots_[size_ - 1]));
    std::move_backward(slots_ + at, slots_ + size_ - 1, slots_ + size_);
    slots_[at] = std::move(row);
    ++size_;
    rows_->claimed.store(size_, std::memory_order_relaxed);
}

void TrafficRowChunk::erase(std::size_t at) {
    own();
    std::move(slots_ + at + 1, slots_ + size_, slots_ + at);
    truncate(size_ - 1);
}

void TrafficRowChunk::truncate(std::size_t count) {
    if (count >= size_) {
        return;
    }
    own();
    std::destroy(slots_ + count, slots_ + size_);
    size_ = count;
    rows_->claimed.store(size_, std::memory_order_relaxed);
}

TrafficRowChunk::TrafficRowChunk(TrafficRowChunk&& other) noexcept
    : rows_(std::move(other.rows_)), slots_(std::exchange(other.slots_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

TrafficRowChunk& TrafficRowChunk::operator=(TrafficRowChunk&& other) noexcept {
    if (this != &other) {
        rows_ = std::move(other.rows_);
        slots_ = std::exchange(other.slots_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void TrafficRowChunk::shrink_to_fit() {
    if (size_ == 0) {
        rows_.reset();
        slots_ = nullptr;
        return;
    }
    if (rows_ && rows_->capacity > size_) {
        regrow(size_);
    }
}

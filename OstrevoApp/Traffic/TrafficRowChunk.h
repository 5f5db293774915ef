#pragma once

#include "Traffic/TrafficRow.h"

#include <cstddef>
#include <iterator>
#include <memory>

// A run of rows read like a vector. Copies share the rows; a copy shows the rows it held when it was made,
// so a row appended after the last one any copy shows goes into the spare room in place, while the others
// keep showing fewer. Any other change takes rows of its own first (own()). Not thread-safe for one object,
// but copies may be read and appended to on different threads.
class TrafficRowChunk {
public:
    using value_type = TrafficRow;
    using size_type = std::size_t;
    using const_iterator = const TrafficRow*;
    using iterator = TrafficRow*;

    TrafficRowChunk() = default;
    template <typename Iterator> TrafficRowChunk(Iterator first, Iterator last) {
        reserve(std::size_t(std::distance(first, last)));
        for (; first != last; ++first) {
            push_back(*first);
        }
    }
    TrafficRowChunk(const TrafficRowChunk& other) = default;
    TrafficRowChunk(TrafficRowChunk&& other) noexcept;
    TrafficRowChunk& operator=(const TrafficRowChunk& other) = default;
    TrafficRowChunk& operator=(TrafficRowChunk&& other) noexcept;
    ~TrafficRowChunk() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TrafficRow* begin() const { return slots_; }
    const TrafficRow* end() const { return slots_ + size_; }
    const TrafficRow* cbegin() const { return begin(); }
    const TrafficRow* cend() const { return end(); }
    const TrafficRow& operator[](std::size_t i) const { return slots_[i]; }
    const TrafficRow& back() const { return slots_[size_ - 1]; }

    void reserve(std::size_t capacity);
    void push_back(TrafficRow row);

    // Makes the rows this copy's alone, copying them when another copy shares them; the changes below need it.
    void own();
    TrafficRow* begin() { return slots_; }
    TrafficRow* end() { return slots_ + size_; }
    TrafficRow& operator[](std::size_t i) { return slots_[i]; }
    void insert(std::size_t at, TrafficRow row);
    void erase(std::size_t at);
    // Keeps the first count rows.
    void truncate(std::size_t count);
    void shrink_to_fit();

private:
    struct Rows;
    // Takes the slot after this copy's last row; false when another copy took it first or there is no room.
    bool claimNext();
    // Moves (held alone) or copies the rows into new room for capacity rows.
    void regrow(std::size_t capacity);

    std::shared_ptr<Rows> rows_;
    TrafficRow* slots_ = nullptr;
    std::size_t size_ = 0;
};

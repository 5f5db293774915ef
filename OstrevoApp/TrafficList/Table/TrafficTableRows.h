#pragma once

#include "TrafficList/Model/TrafficTableRow.h"

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

// The traffic table's row records, in chunks of a fixed size, every chunk full but the last. A chunk is a
// ring, so a row put in or taken out moves the records of its own chunk and one record across each chunk
// after it, and a longer list only adds chunks: no change moves every record of a long list, while row i is
// still found by two indexings. Not thread-safe for changes; reads may run on several threads at once.
class TrafficTableRows {
public:
    // A power of two.
    static constexpr std::size_t chunkRows = 1024;

    TrafficTableRows() = default;
    TrafficTableRows(TrafficTableRows&&) noexcept = default;
    TrafficTableRows& operator=(TrafficTableRows&&) noexcept = default;
    TrafficTableRows(const TrafficTableRows&) = delete;
    TrafficTableRows& operator=(const TrafficTableRows&) = delete;

    qsizetype size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const TrafficTableRow& operator[](qsizetype i) const {
        const Chunk& chunk = chunks_[std::size_t(i) / chunkRows];
        return chunk.records[(std::size_t(chunk.head) + std::size_t(i)) & mask];
    }
    TrafficTableRow& operator[](qsizetype i) {
        Chunk& chunk = chunks_[std::size_t(i) / chunkRows];
        return chunk.records[(std::size_t(chunk.head) + std::size_t(i)) & mask];
    }

    void push_back(TrafficTableRow row);
    // Puts row in at i (0..size()), the rows from i on moving down one.
    void insert(qsizetype i, TrafficTableRow row);
    // Takes row i out, the rows after it moving up one.
    void erase(qsizetype i);
    // Keeps the first count rows.
    void truncate(qsizetype count);
    void clear() { truncate(0); }
    void swap(TrafficTableRows& other) noexcept {
        chunks_.swap(other.chunks_);
        std::swap(size_, other.size_);
    }

private:
    static constexpr std::size_t mask = chunkRows - 1;

    // Holds count records from slot head on, wrapping around; the other slots hold empty records.
    struct Chunk {
        std::unique_ptr<TrafficTableRow[]> records;
        qsizetype head = 0;
        qsizetype count = 0;

        TrafficTableRow& at(qsizetype i) { return records[(std::size_t(head) + std::size_t(i)) & mask]; }
        void pushFront(TrafficTableRow row);
        void pushBack(TrafficTableRow row);
        TrafficTableRow popFront();
        TrafficTableRow popBack();
        void insert(qsizetype i, TrafficTableRow row);
        void erase(qsizetype i);
    };

    void addChunk();

    std::vector<Chunk> chunks_;
    qsizetype size_ = 0;
};

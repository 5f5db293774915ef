#include "TrafficList/Table/TrafficTableRows.h"

#include <utility>

void TrafficTableRows::Chunk::pushFront(TrafficTableRow row) {
    head = qsizetype((std::size_t(head) + mask) & mask);
    at(0) = std::move(row);
    ++count;
}

void TrafficTableRows::Chunk::pushBack(TrafficTableRow row) {
    at(count) = std::move(row);
    ++count;
}

TrafficTableRow TrafficTableRows::Chunk::popFront() {
    TrafficTableRow row = std::exchange(at(0), {});
    head = qsizetype((std::size_t(head) + 1) & mask);
    --count;
    return row;
}

TrafficTableRow TrafficTableRows::Chunk::popBack() {
    --count;
    return std::exchange(at(count), {});
}

void TrafficTableRows::Chunk::insert(qsizetype i, TrafficTableRow row) {
    // The shorter side moves.
    if (i < count - i) {
        head = qsizetype((std::size_t(head) + mask) & mask);
        for (qsizetype k = 0; k < i; ++k) {
            at(k) = std::move(at(k + 1));
        }
    } else {
        for (qsizetype k = count; k > i; --k) {
            at(k) = std::move(at(k - 1));
        }
    }
    at(i) = std::move(row);
    ++count;
}

void TrafficTableRows::Chunk::erase(qsizetype i) {
    if (i < count - 1 - i) {
        for (qsizetype k = i; k > 0; --k) {
            at(k) = std::move(at(k - 1));
        }
        at(0) = {};
        head = qsizetype((std::size_t(head) + 1) & mask);
    } else {
        for (qsizetype k = i; k < count - 1; ++k) {
            at(k) = std::move(at(k + 1));
        }
        at(count - 1) = {};
    }
    --count;
}

void TrafficTableRows::addChunk() {
    chunks_.push_back({std::make_unique<TrafficTableRow[]>(chunkRows), 0, 0});
}

void TrafficTableRows::push_back(TrafficTableRow row) {
    if (chunks_.empty() || chunks_.back().count == qsizetype(chunkRows)) {
        addChunk();
    }
    chunks_.back().pushBack(std::move(row));
    ++size_;
}

void TrafficTableRows::insert(qsizetype i, TrafficTableRow row) {
    if (i == size_) {
        push_back(std::move(row));
        return;
    }
    if (chunks_.back().count == qsizetype(chunkRows)) {
        addChunk();
    }
    // Each chunk after row i's hands its predecessor's last record on, so row i's chunk has room.
    const std::size_t target = std::size_t(i) / chunkRows;
    for (std::size_t c = chunks_.size() - 1; c > target; --c) {
        chunks_[c].pushFront(chunks_[c - 1].popBack());
    }
    chunks_[target].insert(qsizetype(std::size_t(i) % chunkRows), std::move(row));
    ++size_;
}

void TrafficTableRows::erase(qsizetype i) {
    const std::size_t target = std::size_t(i) / chunkRows;
    chunks_[target].erase(qsizetype(std::size_t(i) % chunkRows));
    for (std::size_t c = target + 1; c < chunks_.size(); ++c) {
        chunks_[c - 1].pushBack(chunks_[c].popFront());
    }
    if (chunks_.back().count == 0) {
        chunks_.pop_back();
    }
    --size_;
}

void TrafficTableRows::truncate(qsizetype count) {
    while (size_ > count) {
        Chunk& last = chunks_.back();
        if (size_ - last.count >= count) {
            size_ -= last.count;
            chunks_.pop_back();
            continue;
        }
        last.popBack();
        --size_;
    }
}

#include "Traffic/TrafficEntryList.h"

#include <algorithm>
#include <atomic>

void TrafficEntryList::const_iterator::seek(qsizetype index) {
    index_ = index;
    if (!list_ || index < 0 || index >= list_->size_) {
        chunk_ = nullptr;
        chunkStart_ = chunkEnd_ = index;
        return;
    }
    const std::size_t c = list_->chunkOf(index);
    chunk_ = list_->chunks_[c].get();
    chunkStart_ = list_->starts_[c];
    chunkEnd_ = chunkStart_ + qsizetype(chunk_->size());
}

TrafficEntryList::TrafficEntryList(const QList<TrafficRow>& entries) {
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks_.push_back(std::make_shared<Chunk>(entries.cbegin() + first, entries.cbegin() + last));
    }
    recount(0);
}

TrafficEntryList::TrafficEntryList(QList<TrafficRow>&& entries) {
    if (!entries.isDetached()) {
        *this = TrafficEntryList(std::as_const(entries));
        return;
    }
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks_.push_back(std::make_shared<Chunk>(std::make_move_iterator(entries.begin() + first),
                                                  std::make_move_iterator(entries.begin() + last)));
    }
    entries.clear();
    recount(0);
}

TrafficEntryList::TrafficEntryList(std::initializer_list<TrafficRow> entries)
    : TrafficEntryList(QList<TrafficRow>(entries)) {}

TrafficEntryList::TrafficEntryList(const QList<TrafficEntry>& entries)
    : TrafficEntryList(QList<TrafficRow>(entries.cbegin(), entries.cend())) {}

QList<TrafficRow> TrafficEntryList::toList() const {
    QList<TrafficRow> list;
    list.reserve(size_);
    for (const ChunkPtr& chunk : chunks_) {
        list.append(QList<TrafficRow>(chunk->cbegin(), chunk->cend()));
    }
    return list;
}

std::size_t TrafficEntryList::chunkOf(qsizetype i) const {
    // The last chunk first: reads and appends mostly go to the newest entries.
    if (!starts_.empty() && i >= starts_.back()) {
        return starts_.size() - 1;
    }
    return std::size_t(std::upper_bound(starts_.cbegin(), starts_.cend(), i) - starts_.cbegin()) - 1;
}

const TrafficRow& TrafficEntryList::at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    return (*chunks_[c])[std::size_t(i - starts_[c])];
}

TrafficEntryList::Chunk& TrafficEntryList::writable(std::size_t chunk) {
    ChunkPtr& held = chunks_[chunk];
    if (held.use_count() != 1) {
        held = std::make_shared<Chunk>(*held);
    } else {
        // Another thread may just have let its copy go; what it read happened before.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

void TrafficEntryList::recount(std::size_t from) {
    starts_.resize(chunks_.size());
    qsizetype at = from == 0 ? 0 : starts_[from - 1] + qsizetype(chunks_[from - 1]->size());
    for (std::size_t c = from; c < chunks_.size(); ++c) {
        starts_[c] = at;
        at += qsizetype(chunks_[c]->size());
    }
    size_ = at;
}

void TrafficEntryList::settle(std::size_t chunk) {
    Chunk& held = *chunks_[chunk];
    if (held.empty()) {
        chunks_.erase(chunks_.begin() + std::ptrdiff_t(chunk));
    } else if (qsizetype(held.size()) >= 2 * chunkSize) {
        auto upper = std::make_shared<Chunk>(std::make_move_iterator(held.begin() + chunkSize),
                                             std::make_move_iterator(held.end()));
        held.resize(std::size_t(chunkSize));
        chunks_.insert(chunks_.begin() + std::ptrdiff_t(chunk) + 1, std::move(upper));
    }
    recount(chunk);
}

void TrafficEntryList::clear() {
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

void TrafficEntryList::append(TrafficRow entry) {
    if (chunks_.empty() || qsizetype(chunks_.back()->size()) >= chunkSize) {
        chunks_.push_back(std::make_shared<Chunk>());
        chunks_.back()->reserve(std::size_t(chunkSize));
        starts_.push_back(size_);
    }
    writable(chunks_.size() - 1).push_back(std::move(entry));
    ++size_;
}

void TrafficEntryList::append(const TrafficEntryList& entries) {
    for (const TrafficRow& entry : entries) {
        append(entry);
    }
}

void TrafficEntryList::insert(qsizetype i, TrafficRow entry) {
    Q_ASSERT(i >= 0 && i <= size_);
    if (i == size_) {
        append(std::move(entry));
        return;
    }
    const std::size_t c = chunkOf(i);
    Chunk& chunk = writable(c);
    chunk.insert(chunk.begin() + std::ptrdiff_t(i - starts_[c]), std::move(entry));
    settle(c);
}

void TrafficEntryList::replace(qsizetype i, TrafficRow entry) {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    writable(c)[std::size_t(i - starts_[c])] = std::move(entry);
}

void TrafficEntryList::removeAt(qsizetype i) {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    Chunk& chunk = writable(c);
    chunk.erase(chunk.begin() + std::ptrdiff_t(i - starts_[c]));
    settle(c);
}

TrafficEntryList TrafficEntryList::fromChunks(std::vector<ChunkPtr> chunks) {
    TrafficEntryList list;
    list.chunks_.reserve(chunks.size());
    for (ChunkPtr& chunk : chunks) {
        if (chunk && !chunk->empty()) {
            list.chunks_.push_back(std::move(chunk));
        }
    }
    list.recount(0);
    return list;
}

qsizetype TrafficEntryList::sharedPrefix(const TrafficEntryList& a, const TrafficEntryList& b) {
    std::size_t c = 0;
    while (c < a.chunks_.size() && c < b.chunks_.size() && a.chunks_[c] == b.chunks_[c]) {
        ++c;
    }
    return c == 0 ? 0 : a.starts_[c - 1] + qsizetype(a.chunks_[c - 1]->size());
}

bool TrafficEntryList::sharesAll(const TrafficEntryList& other) const { return chunks_ == other.chunks_; }

bool operator==(const TrafficEntryList& a, const TrafficEntryList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.sharesAll(b)) {
        return true;
    }
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const TrafficRow& x, const TrafficRow& y) { return x.sameFields(y); });
}

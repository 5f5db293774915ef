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
    chunk_ = list_->spine_->chunks[c].get();
    chunkStart_ = list_->spine_->starts[c];
    chunkEnd_ = chunkStart_ + qsizetype(chunk_->size());
}

TrafficEntryList::TrafficEntryList(const QList<TrafficRow>& entries) {
    if (entries.isEmpty()) {
        return;
    }
    spine_ = std::make_shared<Spine>();
    std::vector<ChunkPtr>& chunks = spine_->chunks;
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks.push_back(std::make_shared<Chunk>(entries.cbegin() + first, entries.cbegin() + last));
    }
    recount(0);
}

TrafficEntryList::TrafficEntryList(QList<TrafficRow>&& entries) {
    if (!entries.isDetached()) {
        *this = TrafficEntryList(std::as_const(entries));
        return;
    }
    if (entries.isEmpty()) {
        return;
    }
    spine_ = std::make_shared<Spine>();
    std::vector<ChunkPtr>& chunks = spine_->chunks;
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks.push_back(std::make_shared<Chunk>(std::make_move_iterator(entries.begin() + first),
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
    for (const ChunkPtr& chunk : chunks()) {
        list.append(QList<TrafficRow>(chunk->cbegin(), chunk->cend()));
    }
    return list;
}

const std::vector<TrafficEntryList::ChunkPtr>& TrafficEntryList::noChunks() {
    static const std::vector<ChunkPtr> none;
    return none;
}

std::size_t TrafficEntryList::chunkOf(qsizetype i) const {
    const std::vector<qsizetype>& starts = spine_->starts;
    // The last chunk first: reads and appends mostly go to the newest entries.
    if (!starts.empty() && i >= starts.back()) {
        return starts.size() - 1;
    }
    return std::size_t(std::upper_bound(starts.cbegin(), starts.cend(), i) - starts.cbegin()) - 1;
}

const TrafficRow& TrafficEntryList::at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    return (*spine_->chunks[c])[std::size_t(i - spine_->starts[c])];
}

TrafficEntryList::Spine& TrafficEntryList::ownSpine() {
    if (!spine_) {
        spine_ = std::make_shared<Spine>();
    } else if (spine_.use_count() != 1) {
        spine_ = std::make_shared<Spine>(*spine_);
    } else {
        // Another thread may just have let its copy go; what it read happened before.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *spine_;
}

TrafficEntryList::Chunk& TrafficEntryList::writable(std::size_t chunk) {
    ChunkPtr& held = ownSpine().chunks[chunk];
    if (held.use_count() != 1) {
        held = std::make_shared<Chunk>(*held);
    } else {
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

void TrafficEntryList::recount(std::size_t from) {
    Spine& spine = ownSpine();
    spine.starts.resize(spine.chunks.size());
    qsizetype at = from == 0 ? 0 : spine.starts[from - 1] + qsizetype(spine.chunks[from - 1]->size());
    for (std::size_t c = from; c < spine.chunks.size(); ++c) {
        spine.starts[c] = at;
        at += qsizetype(spine.chunks[c]->size());
    }
    size_ = at;
}

void TrafficEntryList::settle(std::size_t chunk) {
    Spine& spine = ownSpine();
    Chunk& held = *spine.chunks[chunk];
    if (held.empty()) {
        spine.chunks.erase(spine.chunks.begin() + std::ptrdiff_t(chunk));
    } else if (qsizetype(held.size()) >= 2 * chunkSize) {
        auto upper = std::make_shared<Chunk>(std::make_move_iterator(held.begin() + chunkSize),
                                             std::make_move_iterator(held.end()));
        held.resize(std::size_t(chunkSize));
        spine.chunks.insert(spine.chunks.begin() + std::ptrdiff_t(chunk) + 1, std::move(upper));
    }
    recount(chunk);
}

void TrafficEntryList::clear() {
    spine_.reset();
    size_ = 0;
}

void TrafficEntryList::append(TrafficRow entry) {
    Spine& spine = ownSpine();
    if (spine.chunks.empty() || qsizetype(spine.chunks.back()->size()) >= chunkSize) {
        spine.chunks.push_back(std::make_shared<Chunk>());
        spine.chunks.back()->reserve(std::size_t(chunkSize));
        spine.starts.push_back(size_);
    }
    writable(spine.chunks.size() - 1).push_back(std::move(entry));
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
    chunk.insert(chunk.begin() + std::ptrdiff_t(i - spine_->starts[c]), std::move(entry));
    settle(c);
}

void TrafficEntryList::replace(qsizetype i, TrafficRow entry) {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    writable(c)[std::size_t(i - spine_->starts[c])] = std::move(entry);
}

void TrafficEntryList::removeAt(qsizetype i) {
    Q_ASSERT(i >= 0 && i < size_);
    const std::size_t c = chunkOf(i);
    Chunk& chunk = writable(c);
    chunk.erase(chunk.begin() + std::ptrdiff_t(i - spine_->starts[c]));
    settle(c);
}

TrafficEntryList TrafficEntryList::fromChunks(std::vector<ChunkPtr> chunks) {
    TrafficEntryList list;
    std::erase_if(chunks, [](const ChunkPtr& chunk) { return !chunk || chunk->empty(); });
    if (chunks.empty()) {
        return list;
    }
    list.spine_ = std::make_shared<Spine>();
    list.spine_->chunks = std::move(chunks);
    list.recount(0);
    return list;
}

qsizetype TrafficEntryList::sharedPrefix(const TrafficEntryList& a, const TrafficEntryList& b) {
    if (a.spine_ == b.spine_) {
        return a.size_;
    }
    const std::vector<ChunkPtr>& left = a.chunks();
    const std::vector<ChunkPtr>& right = b.chunks();
    std::size_t c = 0;
    while (c < left.size() && c < right.size() && left[c] == right[c]) {
        ++c;
    }
    return c == 0 ? 0 : a.spine_->starts[c - 1] + qsizetype(left[c - 1]->size());
}

bool TrafficEntryList::sharesAll(const TrafficEntryList& other) const {
    return spine_ == other.spine_ || chunks() == other.chunks();
}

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

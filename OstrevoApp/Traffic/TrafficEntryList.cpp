#include "Traffic/TrafficEntryList.h"

#include "Traffic/PackedSlots.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Chunk, group and spine holders are packed together: copying or letting go of a group touches the holders
// of every chunk it points to, and copying the spine those of every group.
template <typename T> struct PackedAllocator {
    using value_type = T;
    PackedAllocator() = default;
    template <typename U> PackedAllocator(const PackedAllocator<U>&) {} // NOLINT: rebound by shared_ptr
    T* allocate(std::size_t n) { return static_cast<T*>(PackedSlots::take(n * sizeof(T))); }
    void deallocate(T* held, std::size_t n) { PackedSlots::give(held, n * sizeof(T)); }
    template <typename U> bool operator==(const PackedAllocator<U>&) const { return true; }
};

template <typename T, typename... Args> std::shared_ptr<T> makePacked(Args&&... args) {
    return std::allocate_shared<T>(PackedAllocator<T>{}, std::forward<Args>(args)...);
}

} // namespace

namespace {

std::uint64_t nextStamp() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

TrafficEntryList::Spine::Spine() : stamp(nextStamp()) {}

TrafficEntryList::Spine::Spine(const Spine& from)
    : groups(from.groups), starts(from.starts), firstChunks(from.firstChunks), chunkCount(from.chunkCount),
      stamp(nextStamp()) {
    kin[0] = {from.stamp, from.chunkCount};
    kinCount = std::min(from.kinCount + 1, kinHeld);
    std::copy_n(from.kin.cbegin(), kinCount - 1, kin.begin() + 1);
    from.copied.store(true, std::memory_order_relaxed);
}

void TrafficEntryList::Spine::changing(std::size_t fromChunk) {
    // A copy taken of these contents names them by the stamp: they are kept as kin under it.
    if (copied.load(std::memory_order_relaxed)) {
        std::copy_backward(kin.cbegin(), kin.cbegin() + std::ptrdiff_t(std::min(kinCount, kinHeld - 1)),
                           kin.begin() + std::ptrdiff_t(std::min(kinCount, kinHeld - 1)) + 1);
        kin[0] = {stamp, chunkCount};
        kinCount = std::min(kinCount + 1, kinHeld);
        stamp = nextStamp();
        copied.store(false, std::memory_order_relaxed);
    }
    for (std::size_t k = 0; k < kinCount; ++k) {
        kin[k].sameChunks = std::min(kin[k].sameChunks, fromChunk);
    }
}

TrafficEntryList::ChunkPtr TrafficEntryList::newChunk() {
    return makePacked<Chunk>();
}

void TrafficEntryList::const_iterator::seek(qsizetype index) {
    index_ = index;
    if (!list_ || index < 0 || index >= list_->size_) {
        chunk_ = nullptr;
        chunkStart_ = chunkEnd_ = index;
        return;
    }
    const Place place = list_->placeOfEntry(index);
    chunk_ = list_->chunkAt(place).get();
    chunkStart_ = list_->startOf(place);
    chunkEnd_ = chunkStart_ + qsizetype(chunk_->size());
}

TrafficEntryList::TrafficEntryList(const QList<TrafficRow>& entries) {
    std::vector<ChunkPtr> chunks;
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks.push_back(makePacked<Chunk>(entries.cbegin() + first, entries.cbegin() + last));
    }
    *this = fromChunks(std::move(chunks));
}

TrafficEntryList::TrafficEntryList(QList<TrafficRow>&& entries) {
    if (!entries.isDetached()) {
        *this = TrafficEntryList(std::as_const(entries));
        return;
    }
    std::vector<ChunkPtr> chunks;
    for (qsizetype first = 0; first < entries.size(); first += chunkSize) {
        const qsizetype last = std::min(entries.size(), first + chunkSize);
        chunks.push_back(makePacked<Chunk>(std::make_move_iterator(entries.begin() + first),
                                                 std::make_move_iterator(entries.begin() + last)));
    }
    entries.clear();
    *this = fromChunks(std::move(chunks));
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

namespace {

// The index of the last start at or before at; the last first: reads and changes mostly go to the newest.
template <typename Starts, typename Value> std::size_t lastAtOrBefore(const Starts& starts, Value at) {
    if (!starts.empty() && at >= starts.back()) {
        return starts.size() - 1;
    }
    return std::size_t(std::upper_bound(starts.cbegin(), starts.cend(), at) - starts.cbegin()) - 1;
}

} // namespace

TrafficEntryList::Place TrafficEntryList::placeOfEntry(qsizetype i) const {
    const std::size_t group = lastAtOrBefore(spine_->starts, i);
    return {group, lastAtOrBefore(spine_->groups[group]->starts, i - spine_->starts[group])};
}

TrafficEntryList::Place TrafficEntryList::placeOfChunk(std::size_t chunk) const {
    const std::size_t group = lastAtOrBefore(spine_->firstChunks, chunk);
    return {group, chunk - spine_->firstChunks[group]};
}

qsizetype TrafficEntryList::chunkStart(std::size_t chunk) const {
    return startOf(placeOfChunk(chunk));
}

const TrafficRow& TrafficEntryList::at(qsizetype i) const {
    Q_ASSERT(i >= 0 && i < size_);
    const Place place = placeOfEntry(i);
    return (*chunkAt(place))[std::size_t(i - startOf(place))];
}

namespace {

// Makes held the only owner of what it points to, copying it when another holder shares it.
template <typename T> T& owned(std::shared_ptr<T>& held) {
    if (!held) {
        held = makePacked<T>();
    } else if (held.use_count() != 1) {
        held = makePacked<T>(*held);
    } else {
        // Another thread may just have let its copy go; what it read happened before.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *held;
}

} // namespace

TrafficEntryList::Spine& TrafficEntryList::ownSpine(std::size_t changedFrom) {
    Spine& spine = owned(spine_);
    spine.changing(changedFrom);
    return spine;
}

TrafficEntryList::Group& TrafficEntryList::writableGroup(std::size_t group) {
    return owned(spine_->groups[group]);
}

TrafficEntryList::Chunk& TrafficEntryList::writable(Place place) {
    Chunk& chunk = owned(writableGroup(place.group).chunks[place.chunk]);
    chunk.own();
    return chunk;
}

void TrafficEntryList::recountGroup(Group& group, std::size_t from) {
    group.starts.resize(group.chunks.size());
    qsizetype at = from == 0 ? 0 : group.starts[from - 1] + qsizetype(group.chunks[from - 1]->size());
    for (std::size_t c = from; c < group.chunks.size(); ++c) {
        group.starts[c] = at;
        at += qsizetype(group.chunks[c]->size());
    }
    group.rows = at;
}

void TrafficEntryList::recount(std::size_t from) {
    Spine& spine = *spine_;
    spine.starts.resize(spine.groups.size());
    spine.firstChunks.resize(spine.groups.size());
    qsizetype at = 0;
    std::size_t chunk = 0;
    if (from > 0) {
        at = spine.starts[from - 1] + spine.groups[from - 1]->rows;
        chunk = spine.firstChunks[from - 1] + spine.groups[from - 1]->chunks.size();
    }
    for (std::size_t g = from; g < spine.groups.size(); ++g) {
        spine.starts[g] = at;
        spine.firstChunks[g] = chunk;
        at += spine.groups[g]->rows;
        chunk += spine.groups[g]->chunks.size();
    }
    spine.chunkCount = chunk;
    size_ = at;
    if (spine.groups.empty()) {
        spine_.reset();
    }
}

void TrafficEntryList::settle(Place place) {
    Spine& spine = *spine_;
    Group& group = writableGroup(place.group);
    Chunk& held = *group.chunks[place.chunk];
    if (held.empty()) {
        group.chunks.erase(group.chunks.begin() + std::ptrdiff_t(place.chunk));
    } else if (qsizetype(held.size()) >= 2 * chunkSize) {
        auto upper = makePacked<Chunk>(std::make_move_iterator(held.begin() + chunkSize),
                                             std::make_move_iterator(held.end()));
        held.truncate(std::size_t(chunkSize));
        held.shrink_to_fit();
        group.chunks.insert(group.chunks.begin() + std::ptrdiff_t(place.chunk) + 1, std::move(upper));
    }
    recountGroup(group, place.chunk);
    if (group.chunks.empty()) {
        spine.groups.erase(spine.groups.begin() + std::ptrdiff_t(place.group));
    } else if (group.chunks.size() >= 2 * groupSize) {
        auto upper = makePacked<Group>();
        upper->chunks.assign(std::make_move_iterator(group.chunks.begin() + std::ptrdiff_t(groupSize)),
                             std::make_move_iterator(group.chunks.end()));
        group.chunks.resize(groupSize);
        recountGroup(group, 0);
        recountGroup(*upper, 0);
        spine.groups.insert(spine.groups.begin() + std::ptrdiff_t(place.group) + 1, std::move(upper));
    }
    recount(place.group);
}

void TrafficEntryList::clear() {
    spine_.reset();
    size_ = 0;
}

void TrafficEntryList::append(TrafficRow entry) {
    std::size_t into = 0; // the chunk the row goes into
    if (spine_) {
        into = spine_->chunkCount;
        into -= qsizetype(spine_->groups.back()->chunks.back()->size()) < chunkSize ? 1 : 0;
    }
    Spine& spine = ownSpine(into);
    if (spine.groups.empty() || (spine.groups.back()->chunks.size() >= groupSize &&
                                 qsizetype(spine.groups.back()->chunks.back()->size()) >= chunkSize)) {
        spine.groups.push_back(makePacked<Group>());
        spine.starts.push_back(size_);
        spine.firstChunks.push_back(spine.chunkCount);
    }
    const std::size_t g = spine.groups.size() - 1;
    Group& group = writableGroup(g);
    if (group.chunks.empty() || qsizetype(group.chunks.back()->size()) >= chunkSize) {
        group.chunks.push_back(makePacked<Chunk>());
        group.chunks.back()->reserve(std::size_t(chunkSize));
        group.starts.push_back(group.rows);
        ++spine.chunkCount;
    }
    // Shared chunk holders share the rows too: the row goes into their spare room unless a copy took it.
    owned(group.chunks.back()).push_back(std::move(entry));
    ++group.rows;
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
    const Place place = placeOfEntry(i);
    const qsizetype offset = i - startOf(place);
    ownSpine(spine_->firstChunks[place.group] + place.chunk);
    Chunk& chunk = writable(place);
    chunk.insert(std::size_t(offset), std::move(entry));
    settle(place);
}

void TrafficEntryList::replace(qsizetype i, TrafficRow entry) {
    Q_ASSERT(i >= 0 && i < size_);
    const Place place = placeOfEntry(i);
    const qsizetype offset = i - startOf(place);
    ownSpine(spine_->firstChunks[place.group] + place.chunk);
    writable(place)[std::size_t(offset)] = std::move(entry);
}

void TrafficEntryList::removeAt(qsizetype i) {
    Q_ASSERT(i >= 0 && i < size_);
    const Place place = placeOfEntry(i);
    const qsizetype offset = i - startOf(place);
    ownSpine(spine_->firstChunks[place.group] + place.chunk);
    Chunk& chunk = writable(place);
    chunk.erase(std::size_t(offset));
    settle(place);
}

TrafficEntryList TrafficEntryList::fromChunks(std::vector<ChunkPtr> chunks) {
    TrafficEntryList list;
    std::erase_if(chunks, [](const ChunkPtr& chunk) { return !chunk || chunk->empty(); });
    if (chunks.empty()) {
        return list;
    }
    list.spine_ = makePacked<Spine>();
    for (std::size_t first = 0; first < chunks.size(); first += groupSize) {
        auto group = makePacked<Group>();
        const std::size_t last = std::min(chunks.size(), first + groupSize);
        group->chunks.assign(std::make_move_iterator(chunks.begin() + std::ptrdiff_t(first)),
                             std::make_move_iterator(chunks.begin() + std::ptrdiff_t(last)));
        recountGroup(*group, 0);
        list.spine_->groups.push_back(std::move(group));
    }
    list.recount(0);
    return list;
}

std::size_t TrafficEntryList::chunksIn(const Spine& spine, std::size_t group) {
    const std::size_t next = group + 1 < spine.firstChunks.size() ? spine.firstChunks[group + 1] : spine.chunkCount;
    return next - spine.firstChunks[group];
}

std::size_t TrafficEntryList::knownSharedHead(const Spine& a, const Spine& b) {
    // Mostly one came from the other's contents (a view's list from the one it showed before).
    for (std::size_t k = 0; k < b.kinCount; ++k) {
        if (b.kin[k].stamp == a.stamp) {
            return b.kin[k].sameChunks;
        }
    }
    for (std::size_t k = 0; k < a.kinCount; ++k) {
        if (a.kin[k].stamp == b.stamp) {
            return a.kin[k].sameChunks;
        }
    }
    // Or both from a third's.
    std::size_t known = 0;
    for (std::size_t i = 0; i < a.kinCount; ++i) {
        for (std::size_t j = 0; j < b.kinCount; ++j) {
            if (a.kin[i].stamp == b.kin[j].stamp) {
                known = std::max(known, std::min(a.kin[i].sameChunks, b.kin[j].sameChunks));
            }
        }
    }
    return known;
}

std::size_t TrafficEntryList::sharedHeadChunks(const TrafficEntryList& a, const TrafficEntryList& b) {
    if (a.spine_ == b.spine_) {
        return a.chunks().size();
    }
    if (!a.spine_ || !b.spine_) {
        return 0;
    }
    // Lists of one lineage are compared from where they were last known alike: a push changes the last
    // chunks, so this costs what changed, not the length of the list.
    const std::size_t most = std::min(a.spine_->chunkCount, b.spine_->chunkCount);
    std::size_t chunks = std::min(knownSharedHead(*a.spine_, *b.spine_), most);
    if (chunks == most) {
        return chunks;
    }
    const std::vector<GroupPtr>& left = a.spine_->groups;
    const std::vector<GroupPtr>& right = b.spine_->groups;
    Place l = a.placeOfChunk(chunks);
    Place r = b.placeOfChunk(chunks);
    while (l.group < left.size() && r.group < right.size()) {
        // A group both hold at the same point is skipped whole.
        if (l.chunk == 0 && r.chunk == 0 && left[l.group] == right[r.group]) {
            chunks += chunksIn(*a.spine_, l.group);
            ++l.group;
            ++r.group;
            continue;
        }
        if (left[l.group]->chunks[l.chunk] != right[r.group]->chunks[r.chunk]) {
            break;
        }
        ++chunks;
        if (++l.chunk == left[l.group]->chunks.size()) {
            ++l.group;
            l.chunk = 0;
        }
        if (++r.chunk == right[r.group]->chunks.size()) {
            ++r.group;
            r.chunk = 0;
        }
    }
    return chunks;
}

std::size_t TrafficEntryList::sharedTailChunks(const TrafficEntryList& a, const TrafficEntryList& b) {
    const std::size_t head = sharedHeadChunks(a, b);
    const std::size_t most = std::min(a.chunks().size(), b.chunks().size()) - head;
    if (most == 0) {
        return 0;
    }
    const std::vector<GroupPtr>& left = a.spine_->groups;
    const std::vector<GroupPtr>& right = b.spine_->groups;
    // Places one past the chunk compared next, from the end.
    Place l{left.size(), 0};
    Place r{right.size(), 0};
    std::size_t chunks = 0;
    while (chunks < most) {
        if (l.chunk == 0 && r.chunk == 0 && left[l.group - 1] == right[r.group - 1] &&
            chunks + chunksIn(*a.spine_, l.group - 1) <= most) {
            chunks += chunksIn(*a.spine_, l.group - 1);
            --l.group;
            --r.group;
            continue;
        }
        if (l.chunk == 0) {
            --l.group;
            l.chunk = left[l.group]->chunks.size();
        }
        if (r.chunk == 0) {
            --r.group;
            r.chunk = right[r.group]->chunks.size();
        }
        if (left[l.group]->chunks[l.chunk - 1] != right[r.group]->chunks[r.chunk - 1]) {
            break;
        }
        --l.chunk;
        --r.chunk;
        ++chunks;
    }
    return chunks;
}

qsizetype TrafficEntryList::sharedPrefix(const TrafficEntryList& a, const TrafficEntryList& b) {
    if (a.spine_ == b.spine_) {
        return a.size_;
    }
    const std::size_t c = sharedHeadChunks(a, b);
    return c == 0 ? 0 : a.chunkStart(c - 1) + qsizetype(a.chunks()[c - 1]->size());
}

bool TrafficEntryList::sharesAll(const TrafficEntryList& other) const {
    if (spine_ == other.spine_) {
        return true;
    }
    const std::size_t count = chunks().size();
    return count == other.chunks().size() && sharedHeadChunks(*this, other) == count;
}

bool TrafficEntryList::dropFreesLittle() const {
    if (!spine_ || spine_.use_count() > 1) {
        return true;
    }
    constexpr int mostGroups = 2;
    constexpr qsizetype mostRows = 4 * chunkSize;
    int groups = 0;
    qsizetype rows = 0;
    for (const GroupPtr& group : spine_->groups) {
        if (group.use_count() > 1) {
            continue;
        }
        if (++groups > mostGroups) {
            return false;
        }
        for (const ChunkPtr& chunk : group->chunks) {
            if (chunk.use_count() == 1 && (rows += qsizetype(chunk->size())) > mostRows) {
                return false;
            }
        }
    }
    return true;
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

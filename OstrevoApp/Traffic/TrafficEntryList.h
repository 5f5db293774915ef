#pragma once

#include "Traffic/TrafficRow.h"
#include "Traffic/TrafficRowChunk.h"

#include <QList>
#include <QMetaType>

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// A list of rows held in chunks that copies share, the chunk pointers themselves in groups that copies share
// too: a copy costs one pointer, and a change copies the chunk it touches, that chunk's group and the short
// list of groups (about the square root of the chunks), never every chunk pointer. A row appended at the end
// goes into the last chunk's spare room, which copies made before do not show. Every holder of the
// traffic list (the snapshot queue, the store, the filtered list, the table) keeps its own copy, so a push of
// k changes costs about k entries, never the whole list. Read like a QList; not thread-safe for one object,
// but copies may be used on different threads.
class TrafficEntryList {
public:
    using Chunk = TrafficRowChunk;
    using ChunkPtr = std::shared_ptr<Chunk>;
    using value_type = TrafficRow;
    using size_type = qsizetype;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TrafficRow;
        using difference_type = qsizetype;
        using pointer = const TrafficRow*;
        using reference = const TrafficRow&;

        const_iterator() = default;
        const_iterator(const TrafficEntryList* list, qsizetype index) : list_(list) { seek(index); }

        reference operator*() const { return (*chunk_)[std::size_t(index_ - chunkStart_)]; }
        pointer operator->() const { return &**this; }
        reference operator[](qsizetype n) const { return *(*this + n); }
        const_iterator& operator++() {
            if (++index_ >= chunkEnd_) {
                seek(index_);
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() {
            seek(index_ - 1);
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(qsizetype n) {
            seek(index_ + n);
            return *this;
        }
        const_iterator& operator-=(qsizetype n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, qsizetype n) { return it += n; }
        friend const_iterator operator+(qsizetype n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, qsizetype n) { return it -= n; }
        friend qsizetype operator-(const const_iterator& a, const const_iterator& b) {
            return a.index_ - b.index_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }
        qsizetype index() const { return index_; }

    private:
        void seek(qsizetype index);

        const TrafficEntryList* list_ = nullptr;
        const Chunk* chunk_ = nullptr;
        qsizetype index_ = 0;
        qsizetype chunkStart_ = 0;
        qsizetype chunkEnd_ = 0;
    };
    using iterator = const_iterator;

    TrafficEntryList() = default;
    // Copies of a QList (tests, imports, a whole list read from the core): chunked once.
    TrafficEntryList(
        const QList<TrafficRow>& entries);         // NOLINT: a QList stands for a list wherever one is read
    TrafficEntryList(QList<TrafficRow>&& entries); // NOLINT
    TrafficEntryList(std::initializer_list<TrafficRow> entries);
    // The rows of these entries.
    TrafficEntryList(const QList<TrafficEntry>& entries); // NOLINT

    // A flat copy, for what hands a list on to code outside the traffic list (exports, tools).
    QList<TrafficRow> toList() const;
    operator QList<TrafficRow>() const { return toList(); } // NOLINT

    qsizetype size() const { return size_; }
    qsizetype count() const { return size_; }
    qsizetype length() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool empty() const { return size_ == 0; }
    const TrafficRow& at(qsizetype i) const;
    const TrafficRow& operator[](qsizetype i) const { return at(i); }
    const TrafficRow& first() const { return at(0); }
    const TrafficRow& last() const { return at(size_ - 1); }
    const TrafficRow& front() const { return first(); }
    const TrafficRow& back() const { return last(); }
    const TrafficRow& constLast() const { return at(size_ - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    void clear();
    void swap(TrafficEntryList& other) noexcept {
        spine_.swap(other.spine_);
        std::swap(size_, other.size_);
    }
    void reserve(qsizetype) {}
    void append(TrafficRow entry);
    void append(const TrafficEntryList& entries);
    TrafficEntryList& operator<<(TrafficRow entry) {
        append(std::move(entry));
        return *this;
    }
    void insert(qsizetype i, TrafficRow entry);
    void replace(qsizetype i, TrafficRow entry);
    void removeAt(qsizetype i);
    // Removes the entries the predicate picks; only chunks holding one are copied.
    template <typename Predicate> qsizetype removeIf(Predicate pick);

    // An empty chunk for a list of chunks (fromChunks), its holder packed with the list's others.
    static ChunkPtr newChunk();
    // The list of these chunks, in order (a filter's chunks of kept entries); empty chunks are left out.
    static TrafficEntryList fromChunks(std::vector<ChunkPtr> chunks);
    class Chunks;
    // The chunks in order, read like a vector of chunk pointers.
    Chunks chunks() const;
    // Where each chunk starts in the list.
    qsizetype chunkStart(std::size_t chunk) const;
    // The number of leading entries both lists hold in the very same chunks: those are the same entries.
    static qsizetype sharedPrefix(const TrafficEntryList& a, const TrafficEntryList& b);
    // The number of leading and of trailing chunks both lists hold in the very same place (they do not
    // overlap); runs of chunks both share whole are skipped by one comparison.
    static std::size_t sharedHeadChunks(const TrafficEntryList& a, const TrafficEntryList& b);
    static std::size_t sharedTailChunks(const TrafficEntryList& a, const TrafficEntryList& b);
    // Whether both hold the very same chunks.
    bool sharesAll(const TrafficEntryList& other) const;
    // Whether letting this copy go frees no more than a few chunks of entries: another copy holds the list,
    // or it holds only a few chunks alone (judged from a few groups; a guess while other threads hold
    // copies). Letting a list go that frees more is worth a worker thread.
    bool dropFreesLittle() const;

    // The same rows, every field equal.
    friend bool operator==(const TrafficEntryList& a, const TrafficEntryList& b);
    friend bool operator==(const TrafficEntryList& a, const QList<TrafficRow>& b) {
        return a == TrafficEntryList(b);
    }
    friend bool operator==(const TrafficEntryList& a, const QList<TrafficEntry>& b) {
        return a == TrafficEntryList(b);
    }

    // Chunks grow to twice this before they are split.
    static constexpr qsizetype chunkSize = 256;
    // Groups of chunk pointers grow to twice this before they are split.
    static constexpr std::size_t groupSize = 64;

private:
    friend class Chunks;
    // A run of chunks, shared by copies until one of them changes it.
    struct Group {
        std::vector<ChunkPtr> chunks;
        std::vector<qsizetype> starts; // of each chunk, from the group's first entry
        qsizetype rows = 0;
    };
    using GroupPtr = std::shared_ptr<Group>;
    // The groups in order, where each starts and the number of its first chunk; shared by copies until one of
    // them changes.
    struct Spine {
        Spine();
        // A copy holds every chunk of the spine it came from in place, and says so (kin).
        Spine(const Spine& from);
        Spine& operator=(const Spine&) = delete;
        // Before a change from this chunk on, in a spine this list owns.
        void changing(std::size_t fromChunk);

        std::vector<GroupPtr> groups;
        std::vector<qsizetype> starts;
        std::vector<std::size_t> firstChunks;
        std::size_t chunkCount = 0;

        // Names these very contents: renewed when they change after a copy was taken, so a stamp another
        // spine keeps in its kin always stands for the contents it was copied from.
        std::uint64_t stamp = 0;
        // Contents this spine came from, newest first, and how many leading chunks it still holds of each in
        // the same place: comparing two lists of one lineage starts there, not at the first chunk.
        struct Kin {
            std::uint64_t stamp = 0;
            std::size_t sameChunks = 0;
        };
        static constexpr std::size_t kinHeld = 8;
        std::array<Kin, kinHeld> kin{};
        std::size_t kinCount = 0;
        // Set when a copy is taken (possibly on another thread while this is shared).
        mutable std::atomic<bool> copied{false};
    };
    // Where an entry or a chunk is: its group and its chunk in that group.
    struct Place {
        std::size_t group = 0;
        std::size_t chunk = 0;
    };

    // The chunks of a group, from the spine alone: walks over groups both lists share read no group.
    static std::size_t chunksIn(const Spine& spine, std::size_t group);
    Place placeOfEntry(qsizetype i) const;
    Place placeOfChunk(std::size_t chunk) const;
    const ChunkPtr& chunkAt(Place place) const { return spine_->groups[place.group]->chunks[place.chunk]; }
    qsizetype startOf(Place place) const {
        return spine_->starts[place.group] + spine_->groups[place.group]->starts[place.chunk];
    }
    // The spine, copied first when another list shares it, told that a change from this chunk on follows.
    Spine& ownSpine(std::size_t changedFrom);
    // Leading chunks two spines are known from their kin to hold in the same place (never more than they do).
    static std::size_t knownSharedHead(const Spine& a, const Spine& b);
    // The group, copied first when another list shares it.
    Group& writableGroup(std::size_t group);
    // The chunk with rows of its own, copied first when another list shares them (and its group).
    Chunk& writable(Place place);
    // After a chunk changed its size: splits or drops it (and so its group) and recounts the starts.
    void settle(Place place);
    // Recounts a group's chunk starts from one of its chunks on.
    static void recountGroup(Group& group, std::size_t from);
    // Recounts the groups' starts and first chunks from a group on.
    void recount(std::size_t from);

    std::shared_ptr<Spine> spine_;
    qsizetype size_ = 0;
};

// The chunks of a list in order, read like a vector of chunk pointers; valid while the list is unchanged.
class TrafficEntryList::Chunks {
public:
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = ChunkPtr;
        using difference_type = std::ptrdiff_t;
        using pointer = const ChunkPtr*;
        using reference = const ChunkPtr&;

        const_iterator() = default;
        const_iterator(const Spine* spine, std::size_t group, std::size_t chunk)
            : spine_(spine), group_(group), chunk_(chunk) {}
        reference operator*() const { return spine_->groups[group_]->chunks[chunk_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++chunk_ >= spine_->groups[group_]->chunks.size()) {
                ++group_;
                chunk_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() {
            if (chunk_ == 0) {
                --group_;
                chunk_ = spine_->groups[group_]->chunks.size();
            }
            --chunk_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.group_ == b.group_ && a.chunk_ == b.chunk_;
        }

    private:
        const Spine* spine_ = nullptr;
        std::size_t group_ = 0;
        std::size_t chunk_ = 0;
    };

    explicit Chunks(const TrafficEntryList& list) : list_(&list) {}
    std::size_t size() const { return list_->spine_ ? list_->spine_->chunkCount : 0; }
    bool empty() const { return size() == 0; }
    const ChunkPtr& operator[](std::size_t c) const { return list_->chunkAt(list_->placeOfChunk(c)); }
    const ChunkPtr& front() const { return (*this)[0]; }
    const ChunkPtr& back() const { return (*this)[size() - 1]; }
    // At chunk c (end() when c is size()).
    const_iterator iteratorAt(std::size_t c) const {
        if (c >= size()) {
            return end();
        }
        const Place place = list_->placeOfChunk(c);
        return {list_->spine_.get(), place.group, place.chunk};
    }
    const_iterator begin() const { return {list_->spine_.get(), 0, 0}; }
    const_iterator end() const {
        return {list_->spine_.get(), list_->spine_ ? list_->spine_->groups.size() : 0, 0};
    }
    // Whether both hold the very same chunk pointers in order.
    friend bool operator==(const Chunks& a, const Chunks& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    const TrafficEntryList* list_;
};

inline TrafficEntryList::Chunks TrafficEntryList::chunks() const {
    return Chunks(*this);
}

template <typename Predicate> qsizetype TrafficEntryList::removeIf(Predicate pick) {
    qsizetype removed = 0;
    std::vector<ChunkPtr> kept;
    kept.reserve(chunks().size());
    for (const ChunkPtr& held : chunks()) {
        const Chunk& chunk = *held;
        qsizetype picked = 0;
        for (const TrafficRow& entry : chunk) {
            picked += pick(entry) ? 1 : 0;
        }
        if (picked == 0) {
            kept.push_back(held);
            continue;
        }
        removed += picked;
        ChunkPtr rest = newChunk();
        rest->reserve(chunk.size() - std::size_t(picked));
        for (const TrafficRow& entry : chunk) {
            if (!pick(entry)) {
                rest->push_back(entry);
            }
        }
        kept.push_back(std::move(rest));
    }
    if (removed > 0) {
        *this = fromChunks(std::move(kept));
    }
    return removed;
}

Q_DECLARE_METATYPE(TrafficEntryList)

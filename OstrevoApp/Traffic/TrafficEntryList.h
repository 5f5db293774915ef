#pragma once

#include "Traffic/TrafficRow.h"

#include <QList>
#include <QMetaType>

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// A list of rows held in chunks that copies share: a copy costs one pointer, the first change of a copy
// copies the list of chunk pointers, and a change copies only the chunk it touches. Every holder of the
// traffic list (the snapshot queue, the store, the filtered list, the table) keeps its own copy, so a push of
// k changes costs about k entries, never the whole list. Read like a QList; not thread-safe for one object,
// but copies may be used on different threads.
class TrafficEntryList {
public:
    using Chunk = std::vector<TrafficRow>;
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
        friend qsizetype operator-(const const_iterator& a, const const_iterator& b) { return a.index_ - b.index_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }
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

    // The list of these chunks, in order (a filter's chunks of kept entries); empty chunks are left out.
    static TrafficEntryList fromChunks(std::vector<ChunkPtr> chunks);
    const std::vector<ChunkPtr>& chunks() const { return spine_ ? spine_->chunks : noChunks(); }
    // Where each chunk starts in the list.
    qsizetype chunkStart(std::size_t chunk) const { return spine_->starts[chunk]; }
    // The number of leading entries both lists hold in the very same chunks: those are the same entries.
    static qsizetype sharedPrefix(const TrafficEntryList& a, const TrafficEntryList& b);
    // Whether both hold the very same chunks.
    bool sharesAll(const TrafficEntryList& other) const;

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

private:
    // The chunks in order and where each starts; shared by copies until one of them changes.
    struct Spine {
        std::vector<ChunkPtr> chunks;
        std::vector<qsizetype> starts;
    };
    static const std::vector<ChunkPtr>& noChunks();

    // The chunk holding entry i.
    std::size_t chunkOf(qsizetype i) const;
    // The spine, copied first when another list shares it.
    Spine& ownSpine();
    // The chunk, copied first when another list shares it.
    Chunk& writable(std::size_t chunk);
    // After chunk c changed its size: splits or drops it and recounts the starts from it on.
    void settle(std::size_t chunk);
    void recount(std::size_t from);

    std::shared_ptr<Spine> spine_;
    qsizetype size_ = 0;
};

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
        auto rest = std::make_shared<Chunk>();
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

#include "Traffic/TrafficListJoin.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {

// A place in a list: a chunk and a row in it.
class ChunkCursor {
public:
    explicit ChunkCursor(const TrafficEntryList& list)
        : chunks_(list.chunks()), at_(chunks_.begin()), end_(chunks_.end()) {
        skipEmpty();
    }
    bool done() const { return at_ == end_; }
    const TrafficEntryList::ChunkPtr& chunk() const { return *at_; }
    bool atChunkStart() const { return row_ == 0; }
    const TrafficRow& row() const { return (*chunk())[row_]; }
    quint64 time() const { return row().request.timestamp; }
    quint64 lastTimeInChunk() const { return chunk()->back().request.timestamp; }
    void nextRow() {
        if (++row_ >= chunk()->size()) {
            nextChunk();
        }
    }
    void nextChunk() {
        ++at_;
        row_ = 0;
        skipEmpty();
    }

private:
    void skipEmpty() {
        while (at_ != end_ && (*at_)->empty()) {
            ++at_;
        }
    }

    TrafficEntryList::Chunks chunks_;
    TrafficEntryList::Chunks::const_iterator at_;
    TrafficEntryList::Chunks::const_iterator end_;
    std::size_t row_ = 0;
};

// The joined list's chunks: those kept whole, and new ones for rows copied one by one.
class JoinedChunks {
public:
    void keep(const TrafficEntryList::ChunkPtr& chunk) {
        filling_.reset();
        chunks_.push_back(chunk);
    }
    void copy(const TrafficRow& row) {
        if (!filling_ || qsizetype(filling_->size()) >= TrafficEntryList::chunkSize) {
            filling_ = TrafficEntryList::newChunk();
            filling_->reserve(std::size_t(TrafficEntryList::chunkSize));
            chunks_.push_back(filling_);
        }
        filling_->push_back(row);
    }
    // The rest of a list: the rest of its current chunk copied, the chunks after it kept.
    void rest(ChunkCursor& from) {
        while (!from.done() && !from.atChunkStart()) {
            copy(from.row());
            from.nextRow();
        }
        for (; !from.done(); from.nextChunk()) {
            keep(from.chunk());
        }
    }
    TrafficEntryList list() { return TrafficEntryList::fromChunks(std::move(chunks_)); }

private:
    std::vector<TrafficEntryList::ChunkPtr> chunks_;
    TrafficEntryList::ChunkPtr filling_;
};

} // namespace

TrafficEntryList joinedByRequestTime(const TrafficEntryList& captured, const TrafficEntryList& local) {
    if (local.isEmpty()) {
        return captured;
    }
    // Shared rather than copied row by row: a large import would otherwise be held twice.
    if (captured.isEmpty()) {
        return local;
    }
    ChunkCursor c(captured);
    ChunkCursor l(local);
    JoinedChunks out;
    while (!c.done() && !l.done()) {
        // A captured row goes before a local one of the same time.
        if (c.atChunkStart() && c.lastTimeInChunk() <= l.time()) {
            out.keep(c.chunk());
            c.nextChunk();
        } else if (l.atChunkStart() && l.lastTimeInChunk() < c.time()) {
            out.keep(l.chunk());
            l.nextChunk();
        } else if (l.time() < c.time()) {
            out.copy(l.row());
            l.nextRow();
        } else {
            out.copy(c.row());
            c.nextRow();
        }
    }
    out.rest(c);
    out.rest(l);
    return out.list();
}

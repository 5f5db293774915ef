#include "Traffic/TrafficListJoin.h"

#include <cstddef>
#include <utility>

namespace {

// A place in a list: a chunk and a row in it.
class ChunkCursor {
public:
    // At row index of the list.
    ChunkCursor(const TrafficEntryList& list, qsizetype index)
        : chunks_(list.chunks()), at_(chunks_.begin()), end_(chunks_.end()) {
        for (; at_ != end_ && index >= qsizetype((*at_)->size()); ++at_) {
            index -= qsizetype((*at_)->size());
        }
        row_ = std::size_t(index);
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

} // namespace

TrafficEntryList TrafficListJoin::join(const TrafficEntryList& captured, const TrafficEntryList& local) {
    if (local.isEmpty() || captured.isEmpty()) {
        // Shared rather than copied row by row: a large import would otherwise be held twice.
        *this = {};
        return local.isEmpty() ? captured : local;
    }
    std::vector<TrafficEntryList::ChunkPtr> chunks;
    std::vector<Taken> taken;
    Taken now;
    // The last join's leading chunks whose rows were chosen while both lists' next rows were ones both lists
    // still hold in place: this join would choose them so again.
    if (!joined_.isEmpty()) {
        const qsizetype sameCaptured = TrafficEntryList::sharedPrefix(captured_, captured);
        const qsizetype sameLocal = TrafficEntryList::sharedPrefix(local_, local);
        std::size_t k = 0;
        for (const TrafficEntryList::ChunkPtr& chunk : joined_.chunks()) {
            if (k >= taken_.size() || taken_[k].captured >= sameCaptured || taken_[k].local >= sameLocal) {
                break;
            }
            chunks.push_back(chunk);
            taken.push_back(taken_[k]);
            ++k;
        }
        if (!taken.empty()) {
            now = taken.back();
        }
    }
    ChunkCursor c(captured, now.captured);
    ChunkCursor l(local, now.local);
    TrafficEntryList::ChunkPtr filling;
    const auto keep = [&](const TrafficEntryList::ChunkPtr& chunk, bool fromCaptured) {
        filling.reset();
        chunks.push_back(chunk);
        (fromCaptured ? now.captured : now.local) += qsizetype(chunk->size());
        taken.push_back(now);
    };
    const auto copy = [&](const TrafficRow& row, bool fromCaptured) {
        if (!filling || qsizetype(filling->size()) >= TrafficEntryList::chunkSize) {
            filling = TrafficEntryList::newChunk();
            filling->reserve(std::size_t(TrafficEntryList::chunkSize));
            chunks.push_back(filling);
            taken.push_back(now);
        }
        filling->push_back(row);
        ++(fromCaptured ? now.captured : now.local);
        taken.back() = now;
    };
    // The rest of one list once the other's rows are all placed: the rest of its chunk copied, the chunks
    // after it kept.
    const auto rest = [&](ChunkCursor& from, bool fromCaptured) {
        for (; !from.done() && !from.atChunkStart(); from.nextRow()) {
            copy(from.row(), fromCaptured);
        }
        for (; !from.done(); from.nextChunk()) {
            keep(from.chunk(), fromCaptured);
        }
    };
    while (!c.done() && !l.done()) {
        // A captured row goes before a local one of the same time.
        if (c.atChunkStart() && c.lastTimeInChunk() <= l.time()) {
            keep(c.chunk(), true);
            c.nextChunk();
        } else if (l.atChunkStart() && l.lastTimeInChunk() < c.time()) {
            keep(l.chunk(), false);
            l.nextChunk();
        } else if (l.time() < c.time()) {
            copy(l.row(), false);
            l.nextRow();
        } else {
            copy(c.row(), true);
            c.nextRow();
        }
    }
    rest(c, true);
    rest(l, false);
    captured_ = captured;
    local_ = local;
    joined_ = TrafficEntryList::fromChunks(std::move(chunks));
    taken_ = std::move(taken);
    return joined_;
}

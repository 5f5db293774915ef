#include "Traffic/TrafficListChanges.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>

TrafficListChanges changedTrafficRows(const TrafficEntryList& before, const TrafficEntryList& after) {
    return *changedTrafficRows(before, after, std::numeric_limits<qsizetype>::max());
}

namespace {

using ChunkSpan = std::vector<TrafficEntryList::ChunkPtr>;

// The chunks between the ends both lists share in place: a push touches a few chunks, so the rest is skipped
// by comparing pointers (whole groups of them at once), and only these few are hashed.
std::pair<ChunkSpan, ChunkSpan> differingMiddles(const TrafficEntryList& before,
                                                 const TrafficEntryList& after) {
    const std::size_t head = TrafficEntryList::sharedHeadChunks(before, after);
    const std::size_t tail = TrafficEntryList::sharedTailChunks(before, after);
    const auto middle = [&](const TrafficEntryList& list) {
        const TrafficEntryList::Chunks chunks = list.chunks();
        ChunkSpan span;
        span.reserve(chunks.size() - head - tail);
        auto it = chunks.iteratorAt(head);
        for (std::size_t c = head; c + tail < chunks.size(); ++c, ++it) {
            span.push_back(*it);
        }
        return span;
    };
    return {middle(before), middle(after)};
}

} // namespace

std::optional<TrafficListChanges> changedTrafficRows(const TrafficEntryList& before,
                                                     const TrafficEntryList& after, qsizetype maxRows) {
    const auto [beforeMiddle, afterMiddle] = differingMiddles(before, after);
    std::unordered_set<const TrafficEntryList::Chunk*> beforeChunks;
    std::unordered_set<const TrafficEntryList::Chunk*> afterChunks;
    beforeChunks.reserve(beforeMiddle.size());
    afterChunks.reserve(afterMiddle.size());
    for (const auto& chunk : beforeMiddle) {
        beforeChunks.insert(chunk.get());
    }
    for (const auto& chunk : afterMiddle) {
        afterChunks.insert(chunk.get());
    }
    qsizetype unshared = 0;
    for (const auto& chunk : beforeMiddle) {
        if (!afterChunks.contains(chunk.get())) {
            unshared += qsizetype(chunk->size());
        }
    }
    for (const auto& chunk : afterMiddle) {
        if (!beforeChunks.contains(chunk.get())) {
            unshared += qsizetype(chunk->size());
        }
    }
    if (unshared > maxRows) {
        return std::nullopt;
    }
    TrafficListChanges changes;
    for (const auto& chunk : beforeMiddle) {
        if (!afterChunks.contains(chunk.get())) {
            changes.removed.insert(changes.removed.end(), chunk->begin(), chunk->end());
        }
    }
    std::unordered_map<EntryId, std::size_t> removedAt;
    removedAt.reserve(changes.removed.size());
    for (std::size_t i = 0; i < changes.removed.size(); ++i) {
        removedAt.emplace(changes.removed[i].id, i);
    }
    std::vector<bool> unchanged(changes.removed.size(), false);
    for (const auto& chunk : afterMiddle) {
        if (beforeChunks.contains(chunk.get())) {
            continue;
        }
        for (const TrafficRow& row : *chunk) {
            const auto it = removedAt.find(row.id);
            if (it != removedAt.end() && !unchanged[it->second] &&
                changes.removed[it->second].identical(row)) {
                unchanged[it->second] = true; // only its chunk was copied
                continue;
            }
            changes.added.push_back(row);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < changes.removed.size(); ++i) {
        if (!unchanged[i]) {
            changes.removed[kept++] = std::move(changes.removed[i]);
        }
    }
    changes.removed.resize(kept);
    return changes;
}

qsizetype sharedTrafficSuffix(const TrafficEntryList& a, const TrafficEntryList& b) {
    // Not limited by the shared head: a list may share all its chunks with the other's last ones.
    const TrafficEntryList::Chunks left = a.chunks();
    const TrafficEntryList::Chunks right = b.chunks();
    const std::size_t head = TrafficEntryList::sharedHeadChunks(a, b);
    std::size_t tail = TrafficEntryList::sharedTailChunks(a, b);
    if (head + tail == std::min(left.size(), right.size()) && left.size() == right.size()) {
        tail += head;
    } else if (head + tail == std::min(left.size(), right.size())) {
        // Past the head too, chunk by chunk.
        auto l = left.iteratorAt(left.size() - tail);
        auto r = right.iteratorAt(right.size() - tail);
        while (l != left.begin() && r != right.begin() && *std::prev(l) == *std::prev(r)) {
            --l;
            --r;
            ++tail;
        }
    }
    return tail == 0 ? 0 : a.size() - a.chunkStart(left.size() - tail);
}

#include "Traffic/TrafficListChanges.h"

#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>

TrafficListChanges changedTrafficRows(const TrafficEntryList& before, const TrafficEntryList& after) {
    return *changedTrafficRows(before, after, std::numeric_limits<qsizetype>::max());
}

namespace {

using ChunkSpan = std::span<const TrafficEntryList::ChunkPtr>;

// The chunks between the ends both lists share in place: a push touches a few chunks, so the rest is skipped
// by comparing pointers, and only these few are hashed.
std::pair<ChunkSpan, ChunkSpan> differingMiddles(const TrafficEntryList& before,
                                                 const TrafficEntryList& after) {
    const auto& b = before.chunks();
    const auto& a = after.chunks();
    std::size_t head = 0;
    while (head < b.size() && head < a.size() && b[head] == a[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (head + tail < b.size() && head + tail < a.size() &&
           b[b.size() - 1 - tail] == a[a.size() - 1 - tail]) {
        ++tail;
    }
    return {ChunkSpan(b).subspan(head, b.size() - head - tail),
            ChunkSpan(a).subspan(head, a.size() - head - tail)};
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
    std::unordered_map<QString, std::size_t> removedAt;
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
    const auto& left = a.chunks();
    const auto& right = b.chunks();
    qsizetype rows = 0;
    for (std::size_t i = 1; i <= left.size() && i <= right.size(); ++i) {
        const auto& chunk = left[left.size() - i];
        if (chunk != right[right.size() - i]) {
            break;
        }
        rows += qsizetype(chunk->size());
    }
    return rows;
}
